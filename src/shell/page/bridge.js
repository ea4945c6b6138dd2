// The page-side interface of the desktop shell, injected at document start into
// the top frame of the application's own pages only. Commands travel to the
// core through the "zandrel" script message handler, which every frame can
// see: the token, known only to this script, is what the core admits. The
// reply is the JSON text of {ok, value}, so records keep their key order and
// a failure rejects with the core's message itself, a bare string.
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zandrel;
  if (!channel || window.__ZANDREL__) return;

  const token = "@ZANDREL_CHANNEL_TOKEN@";
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;

  const DRAG_REGION = "data-zandrel-drag-region";
  const handlers = new Map();

  function invoke(cmd, args) {
    let payload;
    try {
      payload = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post({ command: String(cmd), payload, token }).then((text) => {
      const reply = typeof text === "string" ? parse(text) : null;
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
