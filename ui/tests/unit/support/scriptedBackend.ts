// A back end whose answers the test gives: a method with a handler answers at
// once, any other call stays pending until the test resolves or rejects it.
import type { BackendApi } from "../../../src/api/types";

type Method = keyof BackendApi;
type Handler = (...args: any[]) => unknown;

export interface ScriptedCall {
  method: Method;
  args: unknown[];
  settled: boolean;
  resolve(value?: unknown): void;
  reject(reason: unknown): void;
}

export function scriptedBackend(handlers: Partial<Record<Method, Handler>> = {}) {
  const calls: ScriptedCall[] = [];
  const api = new Proxy({} as BackendApi, {
    get: (_target, method: Method) =>
      (...args: unknown[]) =>
        new Promise((resolve, reject) => {
          const call: ScriptedCall = {
            method,
            args,
            settled: false,
            resolve: (value) => {
              call.settled = true;
              resolve(value);
            },
            reject: (reason) => {
              call.settled = true;
              reject(reason);
            },
          };
          calls.push(call);
          const handler = handlers[method];
          if (handler) {
            Promise.resolve()
              .then(() => handler(...args))
              .then(call.resolve, call.reject);
          }
        }),
  });
  return {
    api,
    calls,
    handlers,
    names: () => calls.map((c) => c.method),
    /** The oldest call of a method that has no answer yet. */
    pending(method: Method): ScriptedCall {
      const call = calls.find((c) => c.method === method && !c.settled);
      if (!call) throw new Error(`no pending ${method} call; calls: ${calls.map((c) => c.method).join(", ")}`);
      return call;
    },
    /** The newest call of a method that has no answer yet. */
    latest(method: Method): ScriptedCall {
      const call = [...calls].reverse().find((c) => c.method === method && !c.settled);
      if (!call) throw new Error(`no pending ${method} call`);
      return call;
    },
    count: (method: Method) => calls.filter((c) => c.method === method).length,
  };
}

/** Lets every queued promise callback run. */
export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
