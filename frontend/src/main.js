// Asks the program for its version and state through window.api and shows them.
const show = (id, text, failed) => {
  const cell = document.getElementById(id);
  cell.textContent = text;
  cell.className = failed ? 'error' : '';
};

const showState = async (id, key, empty) => {
  try {
    const reply = await api.get_app_state(key);
    if (reply.status === 'ok') show(id, reply.data ?? empty);
    else show(id, reply.text, true);
  } catch (e) {
    show(id, e.message, true);
  }
};

(async () => {
  try {
    const reply = await api.get_version();
    show('version', reply.data);
  } catch (e) {
    show('version', e.message, true);
  }
  await showState('updated', 'app_state_last_database_updated_time', '尚未更新');
  await showState('schedule', 'app_state_update_database_schedule', '未设置');
})();
