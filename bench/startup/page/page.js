// Two animation frames after load: the first is scheduled before the frame that
// paints the page, the second runs once that frame has been presented.
window.addEventListener("load", () => {
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      fetch("http://127.0.0.1:47813/painted?t=" + performance.now(), { mode: "no-cors" }).catch(() => {});
    });
  });
});
