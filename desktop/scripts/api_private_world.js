// Runs after qwebchannel.js in the private world that holds the web channel. Serves the calls
// of the page's window.api, but only on the application's own pages.
(() => {
  const appPrefix = __APP_PREFIX__;
  if (!window.location.href.startsWith(appPrefix)) return;
  let bridge = null;
  const queue = [];
  const send = (m) => bridge.call(m.id, String(m.name), JSON.stringify(m.args || []));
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
  new QWebChannel(qt.webChannelTransport, (channel) => {
    bridge = channel.objects.bridge;
    bridge.reply.connect((id, ok, payload) => {
      document.dispatchEvent(new CustomEvent('tavrix-bridge-reply',
                                             {detail: JSON.stringify({id, ok, payload})}));
    });
    queue.splice(0).forEach(send);
  });
})();
