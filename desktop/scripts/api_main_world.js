// window.api for the page: api.<operation>(...args) gives a Promise of the envelope
// {text, data, status}; a failed call rejects with an Error. The bridge itself lives in a
// private script world; the two meet through DOM events: calls carry JSON text, replies an
// object {id, ok, payload} whose payload is the envelope's JSON text (or, for a failed call,
// the message), or, for a large envelope, {id, ok, at} with the address it is read from once
// (JSON text, or packed: see unpack).
(() => {
  if (window.api) return;
  const pending = new Map();
  let nextId = 1;
  // A packed reply (packed_reply in the shell): the head as JSON, then each number column of its
  // tables as a block of doubles. Gives the value JSON.parse gives of the envelope's text,
  // without parsing the numbers of the tables.
  const unpack = (buffer) => {
    const size = new DataView(buffer).getUint32(4, true);
    const head = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 8, size)));
    let at = Math.ceil((8 + size) / 8) * 8;
    let data = head.data;
    for (const table of head.tables) {
      const n = table.rows;
      const cells = table.cells.map((c) => {
        if (c !== null) return c;
        const block = new Float64Array(buffer, at, n);
        at += 8 * n;
        return block;
      });
      const width = cells.length;
      const rows = new Array(n + 1);
      rows[0] = table.first;
      for (let i = 0; i < n; i++) {
        const row = new Array(width);
        for (let k = 0; k < width; k++) {
          const c = cells[k];
          if (c instanceof Float64Array) {
            const v = c[i];
            row[k] = v === v ? v : null;
          } else {
            row[k] = Array.isArray(c) ? c[i] : c.same;
          }
        }
        rows[i + 1] = row;
      }
      if (table.at.length === 0) {
        data = rows;
      } else {
        let parent = data;
        for (const key of table.at.slice(0, -1)) parent = parent[key];
        parent[table.at[table.at.length - 1]] = rows;
      }
    }
    return {text: head.text, data, status: head.status};
  };
  // The envelope, read once: packed when its address says so, else JSON text, parsed here
  // (read as text, which the request decodes while it loads, and parsed here, it takes about
  // half the time it takes read as JSON by the request itself).
  const read = (url) =>
    new Promise((resolve, reject) => {
      const packed = url.endsWith('#packed');
      const request = new XMLHttpRequest();
      request.open('GET', url);
      if (packed) request.responseType = 'arraybuffer';
      request.onload = () => {
        try {
          resolve(packed ? unpack(request.response) : JSON.parse(request.responseText));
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
