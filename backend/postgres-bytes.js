// parse-server's PostgreSQL storage keeps a "Bytes" field in a jsonb column as the value itself
// ({"__type": "Bytes", "base64": ...}) and writes it when a record is created, but refuses to update
// it ("Postgres doesn't support update"). A shared layout's "object" is replaced on every re-share,
// so an update of a Bytes field is written the way an Object field is: the same column, the same
// jsonb value as a create stores. Loaded by server.js before the server starts.
'use strict';

const { PostgresStorageAdapter } = require('parse-server/lib/Adapters/Storage/Postgres/PostgresStorageAdapter');

const update = PostgresStorageAdapter.prototype.updateObjectsByQuery;
PostgresStorageAdapter.prototype.updateObjectsByQuery = function (className, schema, query, changes, session) {
  const fields = (schema && schema.fields) || {};
  const bytes = Object.keys(changes).filter(
    key => fields[key] && fields[key].type === 'Bytes' && changes[key] && changes[key].__type === 'Bytes');
  if (bytes.length > 0) {
    schema = { ...schema, fields: { ...fields } };
    for (const key of bytes) schema.fields[key] = { ...fields[key], type: 'Object' };
  }
  return update.call(this, className, schema, query, changes, session);
};
