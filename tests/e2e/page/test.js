// Calls the bridge, shows what it answers, and reports every answer in one echo, which the
// test reads from the log. window.scenario (scenario.js) tells what to do afterwards.
(async () => {
  if (location.hash) return;  // a secondary window: only shows the page
  const settle = (p) => p.then((value) => ({value}), (error) => ({error: String(error.message)}));
  const results = {
    earlyApiType: window.earlyApiType,
    early: window.earlyEcho ? await settle(window.earlyEcho) : null,
    protocol: location.protocol,
  };
  const calls = {
    version: () => api.get_version(),
    echo: () => api.echo('你好'),
    stateUnset: () => api.get_app_state('never_set'),
    stateWrongType: () => api.get_app_state(42),
    stateMissing: () => api.get_app_state(),
    destroyNone: () => api.destroy_window(),
    openUrlBad: () => api.open_url('file:///etc/passwd'),
    openWindowForeign: () => api.open_component_in_window(scenario.foreignPath),
    unknown: () => api.no_such_operation(),
    internal: () => api._error_response('x'),
    tooMany: () => api.get_version(1),
  };
  for (const [name, call] of Object.entries(calls)) results[name] = await settle(call());
  const parallel = await Promise.all([1, 2, 3].map((i) => api.echo('并行' + i)));
  results.parallel = parallel.map((r) => r.text);
  results.order = Object.keys(results.version.value || {});
  results.large = await largeReply();

  document.getElementById('version').textContent = results.version.value?.data;
  const updated = await api.get_app_state('app_state_last_database_updated_time');
  document.getElementById('updated').textContent = updated.data ?? '尚未更新';
  document.getElementById('where').textContent = location.href;

  if (scenario.remote) results.lockdown = await lockdown(scenario.remote);

  if (scenario.secondary) {
    // Two windows, then destroy_window: only the second one closes.
    results.openFirst = await api.open_component_in_window(scenario.secondary + '#first');
    results.openSecond = await api.open_component_in_window(scenario.secondary + '#second');
    results.destroy = await api.destroy_window();
  }
  await api.echo('E2E-RESULT ' + JSON.stringify(results));
  // Left running: the test closes the program while it waits for a source.
  if (window.scenario && window.scenario.update) api.update_database();
  if (window.scenario && window.scenario.closeAfter) setTimeout(() => window.close(), 300);
})();

// A reply above the channel's size, read from the reply scheme: whole, once, and only by the
// page's own origin. A second call's address is caught before window.api reads it, then asked
// for from a sandboxed frame (an origin of its own), by the page, and by the page again.
async function largeReply() {
  // Every kind of character a reply carries: Chinese, quotes, escapes, controls, a character
  // beyond the basic plane, a line separator, numbers.
  const text = Array.from({length: 1500}, (_, i) => `第${i}行 "引号" \\ \n\t 😀 \u2028 ${i / 7}`).join('|');
  const echoed = await api.echo(text);
  const caught = new Promise((resolve) => {
    const take = (event) => {
      if (!event.detail || typeof event.detail.at !== 'string') return;
      event.stopImmediatePropagation();
      window.removeEventListener('tavrix-bridge-reply', take, true);
      resolve(event.detail.at);
    };
    window.addEventListener('tavrix-bridge-reply', take, true);
  });
  api.echo(text);  // its answer never reaches window.api: the address is taken here
  const at = await caught;
  const read = (url) =>
    new Promise((done) => {
      const request = new XMLHttpRequest();
      request.open('GET', url);
      request.responseType = 'json';
      request.onload = () => done(request.response && request.response.text === text ? 'read' : 'refused');
      request.onerror = () => done('refused');
      request.send();
    });
  const foreign = await new Promise((done) => {
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = `<script>
      const request = new XMLHttpRequest();
      request.open('GET', ${JSON.stringify(at)});
      request.onload = () => parent.postMessage('read', '*');
      request.onerror = () => parent.postMessage('refused', '*');
      request.send();
    <\/script>`;
    window.addEventListener('message', function heard(event) {
      if (event.source !== frame.contentWindow) return;
      window.removeEventListener('message', heard);
      frame.remove();
      done(event.data);
    });
    document.body.appendChild(frame);
  });
  return {identical: echoed.text === text, foreign, own: await read(at), again: await read(at)};
}

// What the page can reach beyond its own files: each answer is 'loaded', 'read', 'opened' or
// 'refused'. `remote` is a loopback server of the test's that counts what reaches it.
async function lockdown(remote) {
  const image = (src) =>
    new Promise((done) => {
      const img = new Image();
      img.onload = () => done('loaded');
      img.onerror = () => done('refused');
      img.src = src;
    });
  const read = (url) =>
    new Promise((done) => {
      const request = new XMLHttpRequest();
      request.onload = () => done('read');
      request.onerror = () => done('refused');
      try {
        request.open('GET', url);
        request.send();
      } catch (e) {
        done('refused');
      }
    });
  return {
    ownImage: await image('own.png'),
    siblingImage: await image('../icon/logo.png'),
    siblingText: await read('../version.txt'),
    systemText: await read('file:///etc/hosts'),
    remoteImage: await image(remote + '/pixel.png'),
    remoteRead: await read(remote + '/data.json'),
    remoteFetch: await fetch(remote + '/fetch', {mode: 'no-cors'}).then(() => 'read', () => 'refused'),
    scriptWindow: window.open('about:blank') ? 'opened' : 'refused',
    downloads: downloads(),
  };
}

// Saves texts the way a page offers a file: a hostile name twice, and a name already taken.
function downloads() {
  const save = (name, text) => {
    const a = document.createElement('a');
    a.download = name;
    a.href = 'data:text/plain;charset=utf-8,' + encodeURIComponent(text);
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  save('../.报告\u202e.txt', '一');
  save('../.报告\u202e.txt', '一');
  save('报告.txt', '三');
  return 'started';
}
