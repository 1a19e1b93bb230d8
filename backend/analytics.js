// Analytics events as one JSON line each in a log file, so that tests and developers can see them.
// Only the events the program sends are logged, each with a small body: anybody can send them.
'use strict';

const fs = require('fs');
const express = require('express');

// The names the program sends (its trackEvent calls), and the app-opened event of the REST API.
const EVENTS = new Set([
  'AppOpened',
  'Export AudioCopy',
  'Export E-Mail',
  'Export SoundCloud',
  'InfoView',
  'MIDI Off',
  'News message',
  'Recording Start',
]);
const MAX_BODY_BYTES = 4096;

// Error codes as the server's own errors carry them.
const INVALID_VALUE = 142;
const OBJECT_TOO_LARGE = 116;

function refusal(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

class AnalyticsLog {
  constructor(file) {
    this.file = file;
  }

  append(event, dimensions) {
    const name = String(event);
    if (!EVENTS.has(name)) return Promise.reject(refusal(INVALID_VALUE, `unknown event: ${name.slice(0, 64)}`));
    const line = JSON.stringify({ at: new Date().toISOString(), event: name, dimensions });
    // A batch of requests reaches here without the body limit of the events path.
    if (line.length > MAX_BODY_BYTES) return Promise.reject(refusal(OBJECT_TOO_LARGE, 'the event is too large'));
    return fs.promises.appendFile(this.file, line + '\n', { mode: 0o600 }).then(() => ({}));
  }

  appOpened(parameters) {
    return this.append('AppOpened', parameters && parameters.dimensions);
  }

  trackEvent(eventName, parameters) {
    return this.append(eventName, parameters && parameters.dimensions);
  }
}

// Refuses an event the program does not send, and reads an event's body before the server does,
// refusing one above MAX_BODY_BYTES without reading the rest of it.
const readSmallBody = express.json({ limit: MAX_BODY_BYTES, type: () => true });
function limitEventBodies(request, response, next) {
  let name = null;
  try {
    name = decodeURIComponent(request.path.replace(/^\//, ''));
  } catch {
    // not a name
  }
  if (!EVENTS.has(name)) {
    response.status(400).json({ code: INVALID_VALUE, error: 'unknown event' });
    return;
  }
  readSmallBody(request, response, error => {
    if (!error) return next();
    const tooLarge = error.type === 'entity.too.large';
    response.status(tooLarge ? 413 : 400).json({
      code: tooLarge ? OBJECT_TOO_LARGE : 107,
      error: tooLarge ? 'the event is too large' : 'the event body is not JSON',
    });
  });
}

module.exports = { AnalyticsLog, limitEventBodies, EVENTS };
