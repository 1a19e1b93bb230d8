// The web page behind a layout share link, "<share host>/cosmoria/<record id>": the shared layout's
// name, creator and picture, and the "lunavel://<ID>" link that opens it in the program. Record texts
// come from anybody and are escaped as HTML; the record id is checked before it reaches the server.
'use strict';

const recordId = /^[A-Za-z0-9]{1,32}$/;

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function page(status, title, body) {
  return {
    status,
    html: `<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>` +
      '<meta name="viewport" content="width=device-width, initial-scale=1">' +
      '<style>body{font-family:sans-serif;background:#12161e;color:#eee;text-align:center;margin:2em}' +
      'img{max-width:100%;height:auto;border:1px solid #333}a{color:#0cc}</style></head>' +
      `<body>${body}</body></html>\n`,
  };
}

// Looks the record up through the server's own REST interface, as any client would.
async function render(serverURL, appId, id) {
  if (!recordId.test(id)) return page(404, 'Not found', '<h1>No such padlayout</h1>');
  const response = await fetch(`${serverURL}/classes/Padlayout/${id}`, {
    headers: { 'X-Parse-Application-Id': appId },
    redirect: 'error',
  });
  if (response.status === 404) return page(404, 'Not found', '<h1>No such padlayout</h1>');
  if (!response.ok) return page(502, 'Unavailable', '<h1>The library cannot be reached</h1>');
  const record = await response.json();
  const name = typeof record.Name === 'string' && record.Name ? record.Name : 'Padlayout';
  const layoutId = typeof record.ID === 'string' ? record.ID : '';
  let body = `<h1>${escapeHtml(name)}</h1>`;
  if (typeof record.Creator === 'string' && record.Creator) body += `<p>by ${escapeHtml(record.Creator)}</p>`;
  const image = record.imageFile && typeof record.imageFile.url === 'string' ? record.imageFile.url : '';
  if (/^https?:\/\//.test(image)) body += `<p><img src="${escapeHtml(image)}" alt="${escapeHtml(name)}" width="800" height="600"></p>`;
  if (layoutId) {
    const link = `lunavel://${encodeURIComponent(layoutId)}`;
    body += `<p><a href="${escapeHtml(link)}">Open in Lunavel</a></p><p><code>${escapeHtml(link)}</code></p>`;
  }
  return page(200, name, body);
}

function send(response, result) {
  response.status(result.status).type('html').set('X-Content-Type-Options', 'nosniff')
    .set('Content-Security-Policy', "default-src 'none'; img-src http: https:; style-src 'unsafe-inline'")
    .send(result.html);
}

// Adds GET /cosmoria/:id to the express app.
function mountCosmoriaPage(app, serverURL, appId) {
  app.get('/cosmoria/:id', (request, response) => {
    render(serverURL, appId, request.params.id)
      .catch(() => page(502, 'Unavailable', '<h1>The library cannot be reached</h1>'))
      .then(result => send(response, result));
  });
  // An id the router cannot decode ("%zz") gets the not-found page, not the router's error page,
  // which shows a stack trace naming the server's files.
  app.use('/cosmoria', (error, request, response, next) => {
    if (response.headersSent) return next(error);
    send(response, page(404, 'Not found', '<h1>No such padlayout</h1>'));
  });
}

module.exports = { mountCosmoriaPage, escapeHtml };
