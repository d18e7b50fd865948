// The test page's entry: reports that it loaded (with what web storage held)
// and runs the steps the native side answers with.
try {
  eval("window.evalRan = true");
} catch {
  window.evalBlocked = true;
}
const storage = localStorage.length;
localStorage.setItem("visits", "1");
document.getElementById("root").textContent = "ready";

const bridge = window.__QUIBEL__;
if (bridge) {
  bridge.invoke("page_loaded", { storage }).then(
    (next) => {
      for (const step of next?.steps ?? []) bridge.invoke(step.name, step.args ?? {}).catch(() => {});
    },
    () => {},
  );
}
