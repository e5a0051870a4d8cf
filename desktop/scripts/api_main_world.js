// window.api for the page: api.<operation>(...args) gives a Promise of the envelope
// {text, data, status}; a failed call rejects with an Error. The bridge itself lives in a
// private script world; the two meet through DOM events: calls carry JSON text, replies an
// object {id, ok, payload} whose payload is the envelope's JSON text (or, for a failed call,
// the message), or, for a large envelope, {id, ok, at} with the address it is read from once.
(() => {
  if (window.api) return;
  const pending = new Map();
  let nextId = 1;
  // The envelope's text, parsed once. Read as text and parsed here, it takes about half the
  // time it takes read as JSON by the request itself.
  const read = (url) =>
    new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      request.onload = () => {
        try {
          resolve(JSON.parse(request.responseText));
        } catch (e) {
          reject(new Error('桥接应答无法读取'));
        }
      };
      request.onerror = () => reject(new Error('桥接应答无法读取'));
      request.send();
    });
  document.addEventListener('tavrix-bridge-reply', (event) => {
    const reply = event.detail;
    if (!reply || typeof reply !== 'object') return;
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok && typeof reply.at === 'string') read(reply.at).then(call.resolve, call.reject);
    else if (reply.ok) call.resolve(JSON.parse(reply.payload));
    else call.reject(new Error(reply.payload));
  });
  const invoke = (name, args) =>
    new Promise((resolve, reject) => {
      // Left-out trailing arguments take the operation's defaults.
      while (args.length && args[args.length - 1] === undefined) args.pop();
      const id = nextId++;
      pending.set(id, {resolve, reject});
      document.dispatchEvent(
        new CustomEvent('tavrix-bridge-call', {detail: JSON.stringify({id, name, args})}));
    });
  const api = new Proxy(Object.create(null), {
    get(target, name) {
      // Not a thenable, not a JSON value: only operation names give functions.
      if (typeof name !== 'string' || name === 'then' || name === 'toJSON') return undefined;
      return (...args) => invoke(name, args);
    },
  });
  Object.defineProperty(window, 'api', {value: api, enumerable: true});
})();
