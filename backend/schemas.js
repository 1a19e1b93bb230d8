// Creates (or brings up to date) the record classes Lunavel uses, with their field types and
// class-level permissions, through the REST schema API and the master key. Run by scripts/backend
// once the server answers /parse/health. Environment: LUNAVEL_BACKEND_URL, LUNAVEL_BACKEND_APP_ID,
// LUNAVEL_BACKEND_MASTER_KEY (never logged).
'use strict';

// Class-level permissions: the operations named are open to everyone, every other one (and adding
// fields) to the master key only. hidden: fields that no read gives out except to the master key.
function openTo(operations, hidden = []) {
  const permissions = { protectedFields: hidden.length > 0 ? { '*': hidden } : {} };
  for (const op of ['find', 'get', 'count', 'create', 'update', 'delete', 'addField']) {
    permissions[op] = operations.includes(op) ? { '*': true } : {};
  }
  return permissions;
}

// 'News' carries a title and a content field for each language of the localisation table (its
// 'ISOCode' text); the maker adds more languages with the master key.
const fs = require('fs');
const path = require('path');
function languageCodes() {
  const folder = path.join(__dirname, '..', 'resources', 'localisation');
  const codes = new Set(['en']);
  for (const name of fs.readdirSync(folder).filter(n => n.endsWith('.json'))) {
    const table = JSON.parse(fs.readFileSync(path.join(folder, name), 'utf8'));
    if (typeof table.ISOCode === 'string' && /^[A-Za-z_-]{1,16}$/.test(table.ISOCode)) codes.add(table.ISOCode);
  }
  return [...codes];
}
const languages = languageCodes();
const newsText = {};
for (const code of languages) {
  newsText[`title_${code}`] = { type: 'String' };
  newsText[`content_${code}`] = { type: 'String' };
}

const classes = [
  {
    className: 'Padlayout',
    fields: {
      ID: { type: 'String' },
      Name: { type: 'String' },
      Creator: { type: 'String' },
      description: { type: 'String' },
      object: { type: 'Bytes' },
      Private: { type: 'Boolean' },
      imageFile: { type: 'File' },
      Rating: { type: 'Number' },
      RatingCount: { type: 'Number' },
      // The sharer's write key (padlayout-rules.js): queried, sorted or read by nobody but the master.
      WriteKey: { type: 'String' },
    },
    classLevelPermissions: openTo(['find', 'get', 'count', 'create', 'update'], ['WriteKey']),
  },
  {
    className: 'News',
    fields: {
      ID: { type: 'Number' },
      expire: { type: 'Date' },
      startMin: { type: 'Number' },
      linkURL: { type: 'String' },
      ...newsText,
    },
    classLevelPermissions: openTo(['find', 'get', 'count']),
  },
  {
    className: 'NewInstall',
    fields: {
      Language: { type: 'String' },
      version: { type: 'String' },
    },
    classLevelPermissions: openTo(['create']),
  },
  // The receipts of the votes cast (padlayout-rules.js): written by the vote function alone.
  {
    className: 'VoteReceipt',
    fields: {
      Layout: { type: 'String' },
      Vote: { type: 'Number' },
    },
    classLevelPermissions: openTo([]),
  },
  // The server's own classes of accounts, roles, sessions and push installations: the program uses
  // none of them, so no anonymous client reads or writes them.
  ...['_User', '_Role', '_Session', '_Installation'].map(className => ({
    className, fields: {}, classLevelPermissions: openTo([]),
  })),
];

async function call(method, path, body) {
  const response = await fetch(`${process.env.LUNAVEL_BACKEND_URL}${path}`, {
    method,
    headers: {
      'X-Parse-Application-Id': process.env.LUNAVEL_BACKEND_APP_ID || 'lunavel-dev',
      'X-Parse-Master-Key': process.env.LUNAVEL_BACKEND_MASTER_KEY,
      'Content-Type': 'application/json',
    },
    body: body === undefined ? undefined : JSON.stringify(body),
    redirect: 'error',
  });
  const answer = await response.json().catch(() => ({}));
  return { status: response.status, answer };
}

async function ensure(schema) {
  const existing = await call('GET', `/schemas/${schema.className}`);
  if (existing.status === 200) {
    const known = existing.answer.fields || {};
    const missing = {};
    for (const [name, type] of Object.entries(schema.fields)) {
      if (!(name in known)) missing[name] = type;
    }
    const update = await call('PUT', `/schemas/${schema.className}`, {
      className: schema.className, fields: missing, classLevelPermissions: schema.classLevelPermissions,
    });
    if (update.status !== 200) throw new Error(`${schema.className}: ${update.status} ${JSON.stringify(update.answer)}`);
    return;
  }
  const created = await call('POST', `/schemas/${schema.className}`, schema);
  if (created.status !== 200 && created.status !== 201) {
    throw new Error(`${schema.className}: ${created.status} ${JSON.stringify(created.answer)}`);
  }
}

(async () => {
  for (const schema of classes) await ensure(schema);
})().catch(error => {
  console.error(`backend: creating the schemas failed: ${error.message}`);
  process.exit(1);
});
