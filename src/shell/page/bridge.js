// The page-side interface of the desktop shell, injected at document start into
// the application's own pages only. Commands travel to the core through the
// "zandrel" script message handler; its reply is always {ok, value}, so a
// failure rejects with the core's message itself, a bare string.
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
  if (!channel || window.__ZANDREL__) return;

  const DRAG_REGION = "data-zandrel-drag-region";
  const handlers = new Map();

  function invoke(cmd, args) {
    let payload;
    try {
      payload = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage({ command: String(cmd), payload }).then((reply) => {
      if (reply && reply.ok) return reply.value;
      throw reply ? reply.value : "the core sent no reply";
    });
  }

  function listen(event, handler) {
    return invoke("plugin:event|listen", { event }).then((id) => {
      handlers.set(id, handler);
      let listening = true;
      return () => {
        if (!listening) return;
        listening = false;
        handlers.delete(id);
        invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      };
    });
  }

  // The core calls this with one {event, id, payload} message per delivery.
  function deliver(message) {
    const handler = handlers.get(message.id);
    if (!handler) return false;
    handler({ event: message.event, id: message.id, payload: message.payload });
    return true;
  }

  Object.defineProperty(window, "__ZANDREL__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  Object.defineProperty(window, "__zandrel_deliver__", {
    value: deliver,
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // Only the marked element itself moves the window, so controls inside a
  // title strip keep their clicks.
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute(DRAG_REGION)) return;
    event.preventDefault();
    const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command).catch(() => {});
  });
})();
