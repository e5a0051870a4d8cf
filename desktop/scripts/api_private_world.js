// Runs after qwebchannel.js in the private world that holds the web channel. Serves the calls
// of the page's window.api, but only on the application's own pages.
(() => {
  const appPrefix = __APP_PREFIX__;
  if (!window.location.href.startsWith(appPrefix)) return;
  // The page keeps one channel transport across reloads, so answers to calls of the document
  // before a reload can still arrive here. Call ids on the channel carry a token of this
  // document; anything else is not ours and is dropped (the page's own ids start at 1 again).
  const token = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join('');
  const mine = `${token}:`;
  let bridge = null;
  const queue = [];
  const send = (m) => bridge.call(mine + m.id, String(m.name), JSON.stringify(m.args || []));
  document.addEventListener('tavrix-bridge-call', (event) => {
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (bridge) send(message);
    else queue.push(message);
  });
  const channel = new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.bridge;
    bridge.reply.connect((id, ok, payload) => {
      if (typeof id !== 'string' || !id.startsWith(mine)) return;
      // An object, not JSON text: the page's world receives a copy of it with the payload as it
      // is, where JSON text would be escaped here and parsed there once more.
      const detail = {id: Number(id.slice(mine.length)), ok, payload};
      document.dispatchEvent(new CustomEvent('tavrix-bridge-reply', {detail}));
    });
    // A large reply waits at an address of the reply scheme, which the page's world reads.
    bridge.reply_at.connect((id, url) => {
      if (typeof id !== 'string' || !id.startsWith(mine)) return;
      const detail = {id: Number(id.slice(mine.length)), ok: true, at: String(url)};
      document.dispatchEvent(new CustomEvent('tavrix-bridge-reply', {detail}));
    });
    // Pushed by the program while an update runs: the page's store listens for this event.
    bridge.progress.connect((payload) => {
      if (typeof payload !== 'string') return;
      document.dispatchEvent(new CustomEvent('tavrix-update-progress', {detail: payload}));
    });
    queue.splice(0).forEach(send);
  });
  // The same holds for the channel's own answers to method invocations: one without a waiting
  // callback belongs to the earlier document.
  const handleResponse = channel.handleResponse;
  channel.handleResponse = (message) => {
    if (typeof channel.execCallbacks[message.id] === 'function') handleResponse(message);
  };
})();
