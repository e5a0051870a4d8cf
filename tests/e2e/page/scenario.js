// The development run's settings; a packaged run gets its own copy.
window.scenario = {foreignPath: '@example.com/', secondary: '/'};
