// Analytics events as one JSON line each in a log file, so that tests and developers can see them.
'use strict';

const fs = require('fs');

class AnalyticsLog {
  constructor(file) {
    this.file = file;
  }

  append(event, dimensions) {
    const line = JSON.stringify({ at: new Date().toISOString(), event: String(event), dimensions }) + '\n';
    return fs.promises.appendFile(this.file, line, { mode: 0o600 }).then(() => ({}));
  }

  appOpened(parameters) {
    return this.append('AppOpened', parameters && parameters.dimensions);
  }

  trackEvent(eventName, parameters) {
    return this.append(eventName, parameters && parameters.dimensions);
  }
}

module.exports = { AnalyticsLog };
