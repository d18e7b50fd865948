// The boot and error screens of the application root.
import type { Component } from "solid-js";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import ArrowRight from "lucide-solid/icons/arrow-right";
import { BrandMark } from "./BrandMark";

export const BootScreen: Component = () => (
  <div class="boot-screen">
    <div class="boot-glow" />
    <div class="boot-mark">
      <BrandMark size={54} />
    </div>
    <span class="boot-wordmark">quibel</span>
    <p class="boot-status">
      <LoaderCircle size={13} class="is-spinning" />
      Waking up your inbox
    </p>
  </div>
);

export const ErrorScreen: Component<{ message: string | null; onRetry: () => void }> = (props) => (
  <div class="boot-screen error-screen">
    <div class="error-card">
      <div class="error-icon">
        <CircleAlert size={26} />
      </div>
      <p class="eyebrow">SOMETHING GOT IN THE WAY</p>
      <h1>Quibel could not open.</h1>
      <p>{props.message}</p>
      <button type="button" class="primary-button" onClick={() => props.onRetry()}>
        Try again
        <ArrowRight size={15} />
      </button>
      <p class="error-footnote">Your local mail cache has not been changed.</p>
    </div>
  </div>
);
