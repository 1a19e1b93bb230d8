// The parse-server that Lunavel's online library, layout links and news talk to in development and
// tests: PostgreSQL storage, files on disk, analytics events appended to a log file. scripts/backend
// starts it; everything comes from the environment so that no secret appears on a command line:
//
//   LUNAVEL_BACKEND_DATABASE_URI  postgres://user:password@127.0.0.1:port/db
//   LUNAVEL_BACKEND_MASTER_KEY    the master key of this run (never logged)
//   LUNAVEL_BACKEND_APP_ID        application id (default "lunavel-dev")
//   LUNAVEL_BACKEND_DATA          folder for uploaded files and the analytics log
//   LUNAVEL_BACKEND_PORT          port on 127.0.0.1; 0 picks a free one
//   LUNAVEL_BACKEND_READY_FILE    where the chosen port is written once the server listens
//   LUNAVEL_BACKEND_WRITES_PER_MINUTE   writes (creates, updates, votes, events, logins, ...) one
//                                 address may make in a minute (default 120)
//   LUNAVEL_BACKEND_UPLOADS_PER_MINUTE  pictures one address may upload in a minute (default 30)
//   LUNAVEL_BACKEND_FIRST_VOTES_PER_LAYOUT  first votes (without a receipt) one address may cast on
//                                 one layout in ten minutes (default 1)
//   LUNAVEL_BACKEND_UPLOAD_GRACE_SECONDS  how long an uploaded picture that no record names is kept
//                                 (default 3600)
'use strict';

const fs = require('fs');
const path = require('path');
const express = require('express');
const { ParseServer } = require('parse-server');
const FSFilesAdapter = require('@parse/fs-files-adapter');
const { AnalyticsLog, limitEventBodies } = require('./analytics');
const { Uploads } = require('./uploads');
require('./postgres-bytes');
const { mountCosmoriaPage } = require('./cosmoria-page');
const padlayoutRules = require('./padlayout-rules');
const requests = require('./requests');

function required(name) {
  const value = process.env[name];
  if (!value) {
    console.error(`backend: ${name} is not set`);
    process.exit(2);
  }
  return value;
}

async function main() {
  const databaseURI = required('LUNAVEL_BACKEND_DATABASE_URI');
  const masterKey = required('LUNAVEL_BACKEND_MASTER_KEY');
  const dataDir = path.resolve(required('LUNAVEL_BACKEND_DATA'));
  const appId = process.env.LUNAVEL_BACKEND_APP_ID || 'lunavel-dev';
  const port = Number(process.env.LUNAVEL_BACKEND_PORT || '1337');
  const wholeNumber = (name, fallback) => {
    const value = Number(process.env[name] || fallback);
    if (!Number.isInteger(value) || value < 1) {
      console.error(`backend: ${name} must be a whole number above 0`);
      process.exit(2);
    }
    return value;
  };
  const writesPerMinute = wholeNumber('LUNAVEL_BACKEND_WRITES_PER_MINUTE', 120);
  const uploadsPerMinute = wholeNumber('LUNAVEL_BACKEND_UPLOADS_PER_MINUTE', 30);
  const firstVotesPerLayout = wholeNumber('LUNAVEL_BACKEND_FIRST_VOTES_PER_LAYOUT', 1);
  const uploadGraceSeconds = wholeNumber('LUNAVEL_BACKEND_UPLOAD_GRACE_SECONDS', 3600);
  // Keep the key out of the process's environment once read: child processes never see it.
  delete process.env.LUNAVEL_BACKEND_MASTER_KEY;
  delete process.env.LUNAVEL_BACKEND_DATABASE_URI;

  // The files adapter keeps its folder relative to the working directory: files/<application id>.
  fs.mkdirSync(dataDir, { recursive: true });
  process.chdir(dataDir);
  const uploads = new Uploads(path.join(dataDir, 'files', appId));

  const app = express();
  app.use(requests.refuseAbsoluteForm);
  const listener = await new Promise((resolve, reject) => {
    const server = app.listen(port, '127.0.0.1', () => resolve(server));
    server.on('error', reject);
  });
  const actualPort = listener.address().port;
  const serverURL = `http://127.0.0.1:${actualPort}/parse`;

  const parse = new ParseServer({
    appId,
    masterKey,
    masterKeyIps: ['127.0.0.1', '::1'],
    databaseURI,
    serverURL,
    publicServerURL: serverURL,
    mountPath: '/parse',
    allowClientClassCreation: false,
    // No answer lists more records than the library asks for (its newest 500).
    maxLimit: 500,
    enableAnonymousUsers: false,
    enableInsecureAuthAdapters: false,
    encodeParseObjectInCloudFunction: true,
    databaseOptions: { allowPublicExplain: false },
    // Layout pictures only; padlayout-rules.js checks their signature and size.
    fileUpload: {
      enableForPublic: true, enableForAnonymousUser: false, enableForAuthenticatedUser: true, fileExtensions: ['png'],
    },
    // Per client address. The server listens on loopback only, so every client comes from there
    // (directly or through a proxy in front): loopback is counted as any other address. Every write
    // an anonymous client can make counts, on whatever path and by whatever method it is asked for
    // (one named in the body too, see requests.js), and so does a login by GET; uploads have a limit
    // of their own.
    rateLimit: [
      { requestPath: '/((?!files/).*)', requestMethods: ['POST', 'PUT', 'DELETE'], requestCount: writesPerMinute },
      { requestPath: '/(login|verifyPassword)(.*)', requestMethods: ['GET', 'HEAD'], requestCount: writesPerMinute },
      { requestPath: '/files/*', requestMethods: ['POST'], requestCount: uploadsPerMinute },
    ].map(limit => ({ ...limit, requestTimeWindow: 60 * 1000, includeInternalRequests: true })),
    // An upload's body: a picture, and a little more so that one just too large is told so.
    maxUploadSize: `${padlayoutRules.LIMITS.pictureBytes + 64 * 1024}b`,
    requestContextMiddleware: requests.refuseUnserved,
    filesAdapter: new FSFilesAdapter({ filesSubDirectory: appId }),
    cloud: Parse =>
      padlayoutRules.register(Parse, name => `${serverURL}/files/${appId}/${encodeURIComponent(name)}`, uploads,
        firstVotesPerLayout),
    analyticsAdapter: new AnalyticsLog(path.join(dataDir, 'analytics.log')),
    logsFolder: path.join(dataDir, 'logs'),
    logLevel: 'warn',
    verbose: false,
    silent: true,
  });
  await parse.start();
  // The receipts of votes on layouts gone are cleared along with the uploads nobody names.
  uploads.sweepRegularly(uploadGraceSeconds * 1000, padlayoutRules.namedPictures,
    padlayoutRules.forgetVotesOfGoneLayouts);
  // A stored file is served as what its name says and never sniffed as anything else.
  app.use('/parse/files', (request, response, next) => {
    response.set('X-Content-Type-Options', 'nosniff');
    next();
  });
  app.use('/parse/events', limitEventBodies);
  app.use('/parse', requests.checkBody(masterKey), requests.checkQuery);
  app.use('/parse', parse.app);
  mountCosmoriaPage(app, serverURL, appId);

  const readyFile = process.env.LUNAVEL_BACKEND_READY_FILE;
  if (readyFile) fs.writeFileSync(readyFile, `${actualPort}\n`);
  console.log(`backend: parse-server listening on ${serverURL}`);

  const stop = () => {
    listener.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch(error => {
  console.error(`backend: ${error && error.message ? error.message : error}`);
  process.exit(1);
});
