// Rules the server enforces on "Padlayout" records, which every client may create and update (the
// vote and the re-share write to records without user accounts). Without them any client could hide
// somebody's shared layout by giving it an empty ACL, or take over its lunavel:// link by creating
// (or renaming) a record with the same "ID". The master key is not bound by them.
'use strict';

const Config = require('parse-server/lib/Config');

// An ACL as comparable text: the same permissions in any key order give the same text.
// No ACL at all (public) differs from an empty one (nobody).
function canonicalACL(acl) {
  if (!acl) return 'public';
  const json = acl.toJSON();
  const sorted = {};
  for (const who of Object.keys(json).sort()) {
    const rights = json[who] || {};
    sorted[who] = Object.fromEntries(Object.keys(rights).sort().map(right => [right, rights[right]]));
  }
  return JSON.stringify(sorted);
}

// Files arrive as a name only; the server writes a trigger's record into its log, which fails on a
// file without its address and takes the whole server down. Each one, also inside lists and objects
// (a client may send those in any field), gets the address the server would give it when read.
function addressed(Parse, value, fileURL) {
  if (value instanceof Parse.File) {
    return value.url() ? value : Parse.File.fromJSON({ __type: 'File', name: value.name(), url: fileURL(value.name()) });
  }
  if (Array.isArray(value)) {
    const items = value.map(item => addressed(Parse, item, fileURL));
    return items.some((item, i) => item !== value[i]) ? items : value;
  }
  if (value && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    const entries = Object.entries(value).map(([k, v]) => [k, addressed(Parse, v, fileURL)]);
    return entries.some(([k, v]) => v !== value[k]) ? Object.fromEntries(entries) : value;
  }
  return value;
}

function addressFiles(Parse, record, fileURL) {
  for (const [key, value] of Object.entries(record.attributes)) {
    const fixed = addressed(Parse, value, fileURL);
    if (fixed !== value) record.set(key, fixed);
  }
}

// fileURL gives a stored file's address from its name.
function register(Parse, fileURL) {
  Parse.Cloud.beforeSave('Padlayout', async request => {
    const record = request.object;
    addressFiles(Parse, record, fileURL);
    if (request.original) addressFiles(Parse, request.original, fileURL);
    if (request.master) return;
    const original = request.original;
    if (original) {
      if (canonicalACL(record.getACL()) !== canonicalACL(original.getACL())) {
        throw new Parse.Error(Parse.Error.OPERATION_FORBIDDEN, 'the access rights of a shared layout cannot be changed');
      }
      if (record.get('ID') !== original.get('ID')) {
        throw new Parse.Error(Parse.Error.OPERATION_FORBIDDEN, 'the ID of a shared layout cannot be changed');
      }
      return;
    }
    const id = record.get('ID');
    if (id === undefined || id === null) return;
    // Hidden records count too: their layouts keep their links.
    const existing = await Config.get(Parse.applicationId).database.find('Padlayout', { ID: id }, { limit: 1 });
    if (existing.length > 0) {
      throw new Parse.Error(Parse.Error.DUPLICATE_VALUE, 'a shared layout with this ID exists already');
    }
  });
}

module.exports = { register };
