// Rules the server enforces on "Padlayout" records, which every client may read and create without
// an account. Everything the program ships is public, so every client is taken as anonymous and
// possibly hostile:
//   - typed, bounded values: a record that one client wrote must never break the library for others;
//   - only the sharer changes a record's content: a new record gets a random write key (a protected
//     field, never read back), which a later update must carry;
//   - a vote goes through the "vote" function, which folds it in atomically: one vote moves
//     "RatingCount" by at most one and keeps "Rating" within 0 to 5; a changed vote names its
//     receipt, and the server replaces the value it kept for it; one address casts few first votes
//     (without a receipt) on one layout;
//   - private (link-only) records are found only by their exact "ID" or objectId;
//   - "$regex" only in the literal form the program itself sends, and short;
//   - pictures are PNG files of bounded size; a record names only a picture uploaded here, and its
//     replaced picture is deleted.
// Without these rules any client could hide somebody's shared layout by giving it an empty ACL, take
// over its lunavel:// link by creating (or renaming) a record with the same "ID", or rewrite it. The
// master key is not bound by them, but a record it creates also gets "Rating" and "RatingCount".
'use strict';

const crypto = require('crypto');
const Config = require('parse-server/lib/Config');

// The SDK of the server this runs in and its uploaded pictures (uploads.js), given to register().
let Parse;
let uploads;

const CLASS = 'Padlayout';
// The sharer's write key: set by the server at the first share, sent back by the sharer's client on
// every later share, never given out by a read (a protected field, see schemas.js).
const WRITE_KEY = 'WriteKey';

const LIMITS = {
  objectBytes: 384 * 1024,  // a layout archive of a hundred pads is about 40 KB
  pictureBytes: 1024 * 1024,  // the 800 x 600 layout picture is a plain line drawing
  ID: 255,  // as long as a file name: layouts keep their identifier as their file's name
  Name: 1024,
  Creator: 1024,
  description: 8192,
  pattern: 512,  // one search term of the library, escaped
};

// The largest body the program sends, a share with every field at its limit: the object as base64,
// every character of the texts escaped at worst ("\u0001" is six bytes), and room for the rest
// (picture, write key, flags).
const LARGEST_SHARE_BYTES = Math.ceil(LIMITS.objectBytes / 3) * 4 +
  6 * (LIMITS.ID + LIMITS.Name + LIMITS.Creator + LIMITS.description) + 16 * 1024;

const STRING_FIELDS = ['ID', 'Name', 'Creator', 'description'];
// Fields a share writes only when the layout has them: they may be removed too.
const OPTIONAL_FIELDS = new Set(['Creator', 'description']);
// The write key (and a vote receipt) as the server makes it: 32 characters of base64url.
const KEY_FORM = /^[A-Za-z0-9_-]{32}$/;
// A file name as the server gives it to an upload: 32 hex digits, '_', the name the client gave.
const STORED_PICTURE = /^[0-9a-f]{32}_[^/\\\u0000]{1,200}\.png$/;
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
// Query operators the program uses, and the plain comparisons; the rest (subqueries, full-text
// search, geometry, ...) are refused to anonymous clients.
const QUERY_OPERATORS = new Set(['$eq', '$ne', '$in', '$nin', '$lt', '$lte', '$gt', '$gte', '$exists', '$regex']);

function database() {
  return Config.get(Parse.applicationId).database;
}

function sql() {
  return database().adapter._client;
}

function refuse(code, message) {
  throw new Parse.Error(code, message);
}

// ---- values ----------------------------------------------------------------------------------------

function checkString(key, value) {
  if (typeof value !== 'string') refuse(Parse.Error.INCORRECT_TYPE, `"${key}" must be a string`);
  if (value.includes('\u0000')) refuse(Parse.Error.INVALID_VALUE, `"${key}" must not hold a NUL character`);
  if (value.length > LIMITS[key]) refuse(Parse.Error.VALIDATION_ERROR, `"${key}" is longer than ${LIMITS[key]} characters`);
}

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

// An object as JSON gives one: no class of its own.
const isPlainObject = value => Boolean(value) && typeof value === 'object' &&
  Object.getPrototypeOf(value) === Object.prototype;
// {"__type": "Bytes", "base64": text} and nothing more (the text itself not yet looked at).
const isBytes = value => isPlainObject(value) && value.__type === 'Bytes' && typeof value.base64 === 'string' &&
  Object.keys(value).length === 2;

function checkBytes(key, value) {
  if (!isBytes(value)) {
    refuse(Parse.Error.INCORRECT_TYPE, `"${key}" must be Bytes`);
  }
  // The size is known from the text's length before anything is decoded.
  if (value.base64.length > Math.ceil(LIMITS.objectBytes / 3) * 4) {
    refuse(Parse.Error.OBJECT_TOO_LARGE, `"${key}" is larger than ${LIMITS.objectBytes} bytes`);
  }
  if (value.base64.length === 0 || !BASE64.test(value.base64)) {
    refuse(Parse.Error.INCORRECT_TYPE, `"${key}" is not valid base64`);
  }
}

function checkPicture(key, value) {
  if (!(value instanceof Parse.File)) refuse(Parse.Error.INCORRECT_TYPE, `"${key}" must be a File`);
  const name = value.name();
  if (typeof name !== 'string' || !STORED_PICTURE.test(name)) {
    refuse(Parse.Error.INCORRECT_TYPE, `"${key}" must be a PNG file this server stored`);
  }
}

function checkRating(record) {
  for (const key of ['Rating', 'RatingCount']) {
    const value = record.get(key);
    if (typeof value !== 'number' || !Number.isFinite(value)) refuse(Parse.Error.INCORRECT_TYPE, `"${key}" must be a number`);
  }
}

// The changed fields of a client's write, each of its own type.
function checkValues(record, isNew) {
  const changed = new Set(record.dirtyKeys());
  for (const key of STRING_FIELDS) {
    if (!changed.has(key)) continue;
    const value = record.get(key);
    if (OPTIONAL_FIELDS.has(key) && (value === undefined || value === null)) continue;
    checkString(key, value);
  }
  if (changed.has('object')) checkBytes('object', record.get('object'));
  if (changed.has('imageFile')) checkPicture('imageFile', record.get('imageFile'));
  if (changed.has('Private') && typeof record.get('Private') !== 'boolean') {
    refuse(Parse.Error.INCORRECT_TYPE, '"Private" must be a boolean');
  }
  if (changed.has('Rating') || changed.has('RatingCount')) checkRating(record);
  if (isNew && (typeof record.get('ID') !== 'string' || record.get('ID') === '')) {
    refuse(Parse.Error.INCORRECT_TYPE, 'a shared layout needs its "ID"');
  }
}

// ---- records ----------------------------------------------------------------------------------------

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
function addressed(value, fileURL) {
  if (value instanceof Parse.File) {
    return value.url() ? value : Parse.File.fromJSON({ __type: 'File', name: value.name(), url: fileURL(value.name()) });
  }
  if (Array.isArray(value)) {
    const items = value.map(item => addressed(item, fileURL));
    return items.some((item, i) => item !== value[i]) ? items : value;
  }
  if (isPlainObject(value)) {
    const entries = Object.entries(value).map(([k, v]) => [k, addressed(v, fileURL)]);
    return entries.some(([k, v]) => v !== value[k]) ? Object.fromEntries(entries) : value;
  }
  return value;
}

function addressFiles(record, fileURL) {
  for (const [key, value] of Object.entries(record.attributes)) {
    const fixed = addressed(value, fileURL);
    if (fixed !== value) record.set(key, fixed);
  }
}

function sameKey(given, kept) {
  if (typeof given !== 'string' || typeof kept !== 'string') return false;
  const a = Buffer.from(given);
  const b = Buffer.from(kept);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function pictureName(record) {
  const file = record && record.get('imageFile');
  return file instanceof Parse.File ? file.name() : undefined;
}

async function beforeSave(request, fileURL) {
  const record = request.object;
  const original = request.original;
  addressFiles(record, fileURL);
  if (original) addressFiles(original, fileURL);
  // Votes reach a record through the "vote" function only: a client's new record starts without any.
  if (!original && !request.master) {
    for (const key of ['Rating', 'RatingCount']) {
      const value = record.get(key);
      if (value !== undefined && value !== null && value !== 0) {
        refuse(typeof value === 'number' ? Parse.Error.OPERATION_FORBIDDEN : Parse.Error.INCORRECT_TYPE,
          `a new layout starts with "${key}" 0`);
      }
    }
  }
  if (!original) {
    // A layout without votes sorts with the unrated, after every rated one. A count without a mean
    // counts no votes.
    if (record.get('Rating') === undefined || record.get('Rating') === null) {
      record.set('Rating', 0);
      record.set('RatingCount', 0);
    } else if (record.get('RatingCount') === undefined || record.get('RatingCount') === null) {
      record.set('RatingCount', 0);
    }
  }
  if (request.master) return;

  checkValues(record, !original);
  if (original) {
    // Only the holder of the record's key changes it; a record kept from before keys existed has
    // none and is changed with the master key only. (The original as the client may see it lacks
    // the key: it is read here as stored.)
    const kept = await sql().any('SELECT "WriteKey" AS key FROM "Padlayout" WHERE "objectId" = $1', [record.id]);
    if (kept.length === 0 || !sameKey(record.get(WRITE_KEY), kept[0].key)) {
      refuse(Parse.Error.OPERATION_FORBIDDEN, 'only the sharer of this layout can change it (write key missing or wrong)');
    }
    record.revert(WRITE_KEY);
    if (canonicalACL(record.getACL()) !== canonicalACL(original.getACL())) {
      refuse(Parse.Error.OPERATION_FORBIDDEN, 'the access rights of a shared layout cannot be changed');
    }
    if (record.get('ID') !== original.get('ID')) {
      refuse(Parse.Error.OPERATION_FORBIDDEN, 'the ID of a shared layout cannot be changed');
    }
    if (record.get('Rating') !== original.get('Rating') || record.get('RatingCount') !== original.get('RatingCount')) {
      refuse(Parse.Error.OPERATION_FORBIDDEN, 'votes are cast through the vote function');
    }
  } else {
    // Hidden records count too: their layouts keep their links.
    const existing = await database().find(CLASS, { ID: record.get('ID') }, { limit: 1 });
    if (existing.length > 0) {
      refuse(Parse.Error.DUPLICATE_VALUE, 'a shared layout with this ID exists already');
    }
    record.set(WRITE_KEY, crypto.randomBytes(24).toString('base64url'));
  }
  // A picture belongs to one record: it is deleted when that record gets another.
  const picture = pictureName(record);
  if (picture !== undefined && picture !== pictureName(original)) {
    const others = await sql().any('SELECT 1 FROM "Padlayout" WHERE "imageFile" = $1 AND "objectId" <> $2 LIMIT 1',
      [picture, record.id || '']);
    if (others.length > 0) refuse(Parse.Error.OPERATION_FORBIDDEN, 'this picture belongs to another layout');
    if (!(await uploads.claim(picture))) {
      refuse(Parse.Error.UNSAVED_FILE_ERROR,
        'no uploaded picture has this name (uploads that no layout names are deleted after a while)');
    }
  }
}

async function afterSave(request) {
  const before = pictureName(request.original);
  if (before === undefined || before === pictureName(request.object)) return;
  const config = Config.get(Parse.applicationId);
  const still = await sql().any('SELECT 1 FROM "Padlayout" WHERE "imageFile" = $1 LIMIT 1', [before]);
  if (still.length === 0) await config.filesController.deleteFile(config, before).catch(() => {});
}

// ---- queries ----------------------------------------------------------------------------------------

// The one pattern form the program sends (literalPattern of platform/backend/Query.cpp): letters,
// digits, characters beyond ASCII and control characters as themselves, every other ASCII character
// escaped with a backslash, a backslash as "[\\]". Nothing in it repeats, groups or alternates. No
// NUL, which the database cannot hold in a text.
const LITERAL_PATTERN = /^(?:[A-Za-z0-9\u0001-\u001f\u007f\u0080-\uffff]|\\[\x20-\x2f\x3a-\x40\x5b\x5d-\x60\x7b-\x7e]|\[\\\\\])*$/;

// Whether value holds a NUL anywhere (in a text, a key, a list): the database cannot take it.
// Walks with a list of its own rather than by recursion: a body may be nested deeply.
function holdsNul(value) {
  const pending = [value];
  while (pending.length > 0) {
    const item = pending.pop();
    if (typeof item === 'string') {
      if (item.includes('\u0000')) return true;
    } else if (item && typeof item === 'object') {
      for (const [k, v] of Object.entries(item)) {
        if (k.includes('\u0000')) return true;
        pending.push(v);
      }
    }
  }
  return false;
}

// A date as a query compares it: {"__type": "Date", "iso": ...} in the form the program writes, a
// day that exists and a year the database holds.
const ISO_DATE = /^([0-9]{4})-([0-9]{2})-([0-9]{2})T([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9](?:\.[0-9]{1,6})?(?:Z|[+-](?:[01][0-9]|2[0-3]):[0-5][0-9])$/;
function isDate(value) {
  if (!isPlainObject(value) || value.__type !== 'Date' || typeof value.iso !== 'string' || Object.keys(value).length !== 2) return false;
  const parts = ISO_DATE.exec(value.iso);
  if (!parts) return false;
  const [year, month, day] = parts.slice(1, 4).map(Number);
  const date = new Date(Date.UTC(year, month - 1, day));
  return year >= 1 && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

// Whether value is one of the field's type (as the schema has it), as a query compares it.
function ofType(type, value) {
  switch (type) {
    case 'String': return typeof value === 'string';
    case 'Number': return typeof value === 'number' && Number.isFinite(value);
    case 'Boolean': return typeof value === 'boolean';
    case 'Date': return isDate(value);
    case 'Bytes': return isBytes(value) && BASE64.test(value.base64);
    case 'File':
      return isPlainObject(value) && value.__type === 'File' && typeof value.name === 'string' &&
        Object.keys(value).every(k => k === '__type' || k === 'name' || k === 'url') &&
        (value.url === undefined || typeof value.url === 'string');
    default: return false;  // no type a client queries
  }
}

// Fields whose values have an order the database compares.
const ORDERED = new Set(['String', 'Number', 'Date']);
const COMPARISONS = new Set(['$lt', '$lte', '$gt', '$gte']);

// One field's condition: a value of the field's type (or null, "has none"), or operators each with an
// operand of that type. type is the field's type from the schema, undefined when it has none.
function checkCondition(key, condition, type) {
  if (holdsNul(condition)) refuse(Parse.Error.INVALID_QUERY, `"${key}" must not hold a NUL character`);
  if (key.includes('.')) refuse(Parse.Error.INVALID_QUERY, `"${key}": a query names fields, not parts of them`);
  if (type === undefined) refuse(Parse.Error.INVALID_QUERY, `"${key}" is not a field of this class`);
  const mismatch = what => refuse(Parse.Error.INVALID_QUERY, `${what} of "${key}" must be a ${type}`);
  const operators = condition && typeof condition === 'object' && !Array.isArray(condition) &&
    condition.__type === undefined;
  if (!operators) {
    if (condition !== null && !ofType(type, condition)) mismatch('the value');
    return;
  }
  for (const [op, operand] of Object.entries(condition)) {
    if (!QUERY_OPERATORS.has(op)) refuse(Parse.Error.INVALID_QUERY, `the query operator ${op} is not allowed`);
    if (op === '$regex') {
      if (type !== 'String' || typeof operand !== 'string' || operand.length > LIMITS.pattern ||
          !LITERAL_PATTERN.test(operand)) {
        refuse(Parse.Error.INVALID_QUERY, '$regex takes an escaped literal text of at most ' + LIMITS.pattern +
          ' characters, on a text field');
      }
    } else if (op === '$exists') {
      if (typeof operand !== 'boolean') refuse(Parse.Error.INVALID_QUERY, `$exists of "${key}" takes true or false`);
    } else if (op === '$in' || op === '$nin') {
      if (!Array.isArray(operand) || !operand.every(item => ofType(type, item))) mismatch(`every item of ${op}`);
    } else if (COMPARISONS.has(op)) {
      if (!ORDERED.has(type)) refuse(Parse.Error.INVALID_QUERY, `"${key}" has no order to compare with ${op}`);
      if (!ofType(type, operand)) mismatch(`the operand of ${op}`);
    } else if (operand !== null && !ofType(type, operand)) {
      mismatch(`the operand of ${op}`);
    }
  }
}

// typeOf(key) gives a field's type from the schema of the class found.
function checkWhere(where, typeOf, depth = 0) {
  if (depth > 4) refuse(Parse.Error.INVALID_QUERY, 'the query is nested too deeply');
  if (!where || typeof where !== 'object' || Array.isArray(where)) refuse(Parse.Error.INVALID_QUERY, 'a condition is an object');
  for (const [key, condition] of Object.entries(where)) {
    if (key.includes('\u0000')) refuse(Parse.Error.INVALID_QUERY, 'a key must not hold a NUL character');
    if (key === '$or' || key === '$and') {
      if (!Array.isArray(condition)) refuse(Parse.Error.INVALID_QUERY, `${key} takes a list`);
      for (const part of condition) checkWhere(part, typeOf, depth + 1);
    } else if (key.startsWith('$')) {
      refuse(Parse.Error.INVALID_QUERY, `the query operator ${key} is not allowed`);
    } else {
      checkCondition(key, condition, typeOf(key));
    }
  }
}

// The query's condition, checked against the schema of its class.
async function checkQueryOf(className, request) {
  const where = request.query.toJSON().where || {};
  const schema = await database().loadSchema();
  const typeOf = key => {
    const type = schema.getExpectedType(className, key);
    return type && typeof type === 'object' ? type.type : type;
  };
  checkWhere(where, typeOf);
  return where;
}

const isFalse = condition => condition === false || (condition && condition.$eq === false);
const isExact = condition => typeof condition === 'string' || (condition && typeof condition.$eq === 'string');

// Whether where finds listed records only, or one record named exactly.
function listedOrExact(where) {
  if (!where || typeof where !== 'object') return false;
  if (isFalse(where.Private) || isExact(where.ID) || isExact(where.objectId)) return true;
  if (Array.isArray(where.$or) && where.$or.length > 0 && where.$or.every(listedOrExact)) return true;
  return Array.isArray(where.$and) && where.$and.some(listedOrExact);
}

async function beforeFind(request) {
  if (request.master) return;
  const where = await checkQueryOf(CLASS, request);
  if (!listedOrExact(where)) {
    refuse(Parse.Error.OPERATION_FORBIDDEN, 'layouts are listed with "Private" false, or found by their exact "ID"');
  }
}

// ---- votes ------------------------------------------------------------------------------------------

const isVote = value => typeof value === 'number' && value >= 0 && value <= 5 && Number.isInteger(value * 2);

// Each vote is kept with the receipt its installation was given for it, in a class no client reads
// or writes (schemas.js): the receipt's SHA-256 as the entry's objectId, "Layout" the record's
// objectId, "Vote" the value now counted. A changed vote replaces the value kept here, never one a
// client names: whoever sends a vote can move the mean by one vote's worth at most.
const RECEIPTS = 'VoteReceipt';
// The receipt is made as the write key is, and has its form.
const newReceipt = () => crypto.randomBytes(24).toString('base64url');
const receiptDigest = receipt => crypto.createHash('sha256').update(receipt).digest('hex');
// A receipt of the right form that this server never gave for this layout (or whose layout was
// shared anew since). Lunavel's own code, outside the range of the server's.
const UNKNOWN_RECEIPT = 4001;

// A client that drops its receipt casts a first vote again: first votes (without a receipt) from one
// address on one layout are limited to a few in ten minutes, changes with a receipt are not.
const FIRST_VOTE_WINDOW_MS = 10 * 60 * 1000;
const TOO_MANY_FIRST_VOTES = 4002;
class FirstVotes {
  constructor(perWindow) {
    this.perWindow = perWindow;
    this.cast = new Map();  // address and layout -> times of their first votes in the window, oldest first
    this.pruned = Date.now();
  }

  // Whether the address may cast one more first vote on the layout now; counts it when it may.
  take(address, layout) {
    const now = Date.now();
    const recent = time => now - time < FIRST_VOTE_WINDOW_MS;
    if (now - this.pruned >= FIRST_VOTE_WINDOW_MS) {
      for (const [key, times] of this.cast) if (!recent(times[times.length - 1])) this.cast.delete(key);
      this.pruned = now;
    }
    const key = `${address}\n${layout}`;
    const times = (this.cast.get(key) || []).filter(recent);
    if (times.length >= this.perWindow) {
      this.cast.set(key, times);
      return false;
    }
    times.push(now);
    this.cast.set(key, times);
    return true;
  }
}
let firstVotes = new FirstVotes(1);

// The record's mean and count as a vote sees them: a count counts only beside a mean, a mean outside
// 0 to 5 (written by the master key) is brought into it.
const MEAN = `(CASE WHEN "Rating" IS NULL OR "Rating" = 'NaN' THEN 0 ELSE LEAST(GREATEST("Rating", 0), 5) END)`;
const COUNT = `(CASE WHEN "Rating" IS NULL OR "RatingCount" IS NULL OR "RatingCount" = 'NaN' THEN 0
                ELSE LEAST(GREATEST(floor("RatingCount"), 0), 2147483646) END)`;
const FIRST = `($2::double precision IS NULL OR ${COUNT} = 0)`;

// One vote x whose earlier value, as kept with its receipt, was p (null: a first vote): a first vote
// adds one to the count, a later one replaces p in the mean. One statement, so concurrent votes each
// count: the row lock orders them and each sees the values the one before it left.
const VOTE_SQL = `
  UPDATE "Padlayout" SET
    "RatingCount" = CASE WHEN ${FIRST} THEN ${COUNT} + 1 ELSE ${COUNT} END,
    "Rating" = LEAST(GREATEST(CASE WHEN ${FIRST} THEN (${MEAN} * ${COUNT} + $3) / (${COUNT} + 1)
                                    ELSE (${MEAN} * ${COUNT} - $2 + $3) / ${COUNT} END, 0), 5),
    "updatedAt" = now()
  WHERE "objectId" = $1 AND ("_wperm" IS NULL OR '*' = ANY("_wperm"))
  RETURNING "Rating", "RatingCount"`;

// Params: "ID" (the layout's), "vote", and "receipt" when the installation voted on it before.
// Answers the record's new "Rating" and "RatingCount" and the vote's "receipt". A "previous" that an
// older client sends is not read.
async function vote(request) {
  const { ID, vote: x, receipt } = request.params || {};
  if (typeof ID !== 'string' || ID === '' || ID.length > LIMITS.ID || ID.includes('\u0000')) {
    refuse(Parse.Error.INVALID_VALUE, '"ID" must name a shared layout');
  }
  if (!isVote(x)) refuse(Parse.Error.INVALID_VALUE, 'votes are 0 to 5 in steps of 0.5');
  const changing = receipt !== undefined && receipt !== null;
  if (changing && (typeof receipt !== 'string' || !KEY_FORM.test(receipt))) {
    refuse(Parse.Error.INVALID_VALUE, '"receipt" must be a receipt this server gave');
  }
  const found = await sql().any(
    `SELECT "objectId", ("_rperm" IS NULL OR '*' = ANY("_rperm")) AS readable FROM "Padlayout"
     WHERE "ID" = $1 ORDER BY "createdAt" LIMIT 1`, [ID]);
  if (found.length === 0 || !found[0].readable) refuse(Parse.Error.OBJECT_NOT_FOUND, 'no shared layout has this ID');
  const layout = found[0].objectId;
  if (!changing && !firstVotes.take(String(request.ip), layout)) {
    refuse(TOO_MANY_FIRST_VOTES, 'this address voted on this layout a moment ago: change that vote with its receipt');
  }
  // One transaction: a vote counts exactly when its receipt is kept. A changed vote holds its
  // receipt's entry from reading the earlier value to writing the new one, so two changes sent at
  // once with one receipt replace one value after the other.
  return sql().tx('vote', async t => {
    let previous = null;
    let given = receipt;
    if (changing) {
      const kept = await t.any(
        `SELECT "Vote" FROM "${RECEIPTS}" WHERE "objectId" = $1 AND "Layout" = $2 FOR UPDATE`,
        [receiptDigest(receipt), layout]);
      if (kept.length === 0) refuse(UNKNOWN_RECEIPT, 'this vote receipt is unknown: vote anew without it');
      previous = isVote(kept[0].Vote) ? kept[0].Vote : 0;
    }
    const updated = await t.any(VOTE_SQL, [layout, previous, x]);
    if (updated.length === 0) refuse(Parse.Error.OPERATION_FORBIDDEN, 'this layout takes no votes');
    if (changing) {
      await t.none(`UPDATE "${RECEIPTS}" SET "Vote" = $2, "updatedAt" = now() WHERE "objectId" = $1`,
        [receiptDigest(receipt), x]);
    } else {
      given = newReceipt();
      await t.none(
        `INSERT INTO "${RECEIPTS}" ("objectId", "createdAt", "updatedAt", "_rperm", "_wperm", "Layout", "Vote")
         VALUES ($1, now(), now(), '{}', '{}', $2, $3)`, [receiptDigest(given), layout, x]);
    }
    return { Rating: updated[0].Rating, RatingCount: updated[0].RatingCount, receipt: given };
  });
}

// Forgets the receipts of votes on layouts that no longer exist (deleted, or shared anew).
async function forgetVotesOfGoneLayouts() {
  await sql().none(`DELETE FROM "${RECEIPTS}" r WHERE NOT EXISTS (SELECT 1 FROM "Padlayout" p WHERE p."objectId" = r."Layout")`);
}

// ---- files ------------------------------------------------------------------------------------------

function beforeSaveFile(request) {
  if (request.master) return;
  if (typeof request.fileSize === 'number' && request.fileSize > LIMITS.pictureBytes) {
    refuse(Parse.Error.FILE_SAVE_ERROR, `a picture is at most ${LIMITS.pictureBytes} bytes`);
  }
  const data = Buffer.from(request.file._data || '', 'base64');
  if (data.length > LIMITS.pictureBytes) refuse(Parse.Error.FILE_SAVE_ERROR, `a picture is at most ${LIMITS.pictureBytes} bytes`);
  if (data.length < PNG_SIGNATURE.length || !data.subarray(0, PNG_SIGNATURE.length).equals(PNG_SIGNATURE)) {
    refuse(Parse.Error.FILE_SAVE_ERROR, 'only PNG pictures are stored');
  }
}

// Which of these picture names a record names.
async function namedPictures(names) {
  const rows = await sql().any(
    'SELECT DISTINCT "imageFile" AS name FROM "Padlayout" WHERE "imageFile" = ANY($1)', [names]);
  return new Set(rows.map(row => row.name));
}

// fileURL gives a stored file's address from its name; uploadFolder holds the uploaded pictures;
// firstVotesPerLayout is how many first votes one address may cast on one layout in ten minutes.
function register(sdk, fileURL, uploadFolder, firstVotesPerLayout) {
  Parse = sdk;
  uploads = uploadFolder;
  firstVotes = new FirstVotes(firstVotesPerLayout);
  Parse.Cloud.beforeSave(CLASS, request => beforeSave(request, fileURL));
  Parse.Cloud.afterSave(CLASS, afterSave);
  Parse.Cloud.beforeFind(CLASS, beforeFind);
  // The news are anybody's to read; their finds are checked as the layouts' are.
  Parse.Cloud.beforeFind('News', async request => {
    if (!request.master) await checkQueryOf('News', request);
  });
  Parse.Cloud.define('vote', vote);
  Parse.Cloud.beforeSave(Parse.File, beforeSaveFile);
}

module.exports = { register, namedPictures, forgetVotesOfGoneLayouts, holdsNul, sameKey, WRITE_KEY, LIMITS, LARGEST_SHARE_BYTES };
