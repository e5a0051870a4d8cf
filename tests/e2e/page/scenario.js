window.scenario = {};
