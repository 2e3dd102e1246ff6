// The page bridge, injected at document start into every web view.
// Native code replaces __CORVELLA_LABEL__ with the window's label as a JSON string.
(() => {
  "use strict";
  // Only our own pages get the bridge; a document of any other origin that
  // somehow loads in a window finds nothing to call.
  if (location.protocol !== "corvella:" || location.host !== "localhost") return;
  const label = __CORVELLA_LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvella;
  const listeners = new Map();

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  // A result of raw bytes (a whole-file read) comes as base64 text.
  function bytesFromBase64(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Answers come back as text: "1" + JSON of the result, "0" + JSON of the
  // error value, or "2" + base64 of a result of raw bytes (a Uint8Array here).
  async function invoke(cmd, args = {}) {
    if (typeof cmd !== "string") throw "command name must be a string";
    let message;
    if (isBytes(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = { cmd, bytes: Array.from(view) };
    } else {
      message = { cmd, args: args === undefined ? {} : args };
    }
    const reply = await handler.postMessage(JSON.stringify(message));
    if (reply[0] === "2") return bytesFromBase64(reply.slice(1));
    const value = JSON.parse(reply.slice(1));
    if (reply[0] === "1") return value;
    throw value;
  }

  async function listen(event, handlerFn, target) {
    const id = await invoke("plugin:event|listen", { event, target: target === undefined ? { kind: "Any" } : target });
    listeners.set(id, handlerFn);
    return async () => {
      listeners.delete(id);
      try {
        await invoke("plugin:event|unlisten", { event, eventId: id });
      } catch (_) {
        // The window may already be going away; the listener is gone either way.
      }
    };
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload });
  }

  // Called by the native side with the listener ids of this page and the payload's JSON text.
  function deliver(event, ids, payloadJson) {
    const payload = JSON.parse(payloadJson);
    for (const id of ids) {
      const fn = listeners.get(id);
      if (!fn) continue;
      try {
        fn({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // Called by the native side when a file from the desktop was dropped on the
  // control window at (x, y): its path is readable now, and the drop is
  // replayed as the DOM drag events a page expects, with the file in
  // dataTransfer. A file that can't be read (too large, a folder) is replayed
  // as a drop without files that carries the refusal's text under
  // "application/x-corvella-drop-failure", so the import reports it as it
  // reports its own failures.
  async function drop(paths, x, y) {
    const data = new DataTransfer();
    const path = paths[0];
    if (typeof path !== "string") return;
    try {
      const bytes = await invoke("plugin:fs|read_file", { path });
      data.items.add(new File([bytes], path.slice(path.lastIndexOf("/") + 1)));
    } catch (error) {
      data.setData("application/x-corvella-drop-failure", String(error));
    }
    const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
    for (const type of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(
        new DragEvent(type, { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: data }),
      );
    }
  }

  Object.defineProperty(window, "__CORVELLA__", {
    value: Object.freeze({ label, invoke, listen, emit, emitTo, __deliver: deliver, __drop: drop }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
