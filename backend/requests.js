// Checks on the form of every request, made before the server reads it: the server reads a body and
// a query's parameters by recursion and hands numbers and texts to the database as they come, so a
// body or query that is too large, nested too deeply, holds a NUL (which the database cannot hold in a
// text) or asks for a negative or huge window of records is refused here with a 4xx and a clear
// error, instead of failing deep inside with a server error.
'use strict';

const express = require('express');
const { holdsNul, sameKey, LARGEST_SHARE_BYTES } = require('./padlayout-rules');

// Error codes as the server's own errors carry them.
const INVALID_QUERY = 102;
const INVALID_JSON = 107;
const OBJECT_TOO_LARGE = 116;
const OPERATION_FORBIDDEN = 119;
const INVALID_VALUE = 162;

// Deeper than any body or query the program sends.
const MAX_DEPTH = 32;
// The program never skips; a listing of the library goes no further than this.
const MAX_SKIP = 100000;

// Whether value nests lists and objects deeper than depth (walked without recursion).
function nestedDeeperThan(value, depth) {
  const pending = [[value, 0]];
  while (pending.length > 0) {
    const [item, level] = pending.pop();
    if (!item || typeof item !== 'object') continue;
    if (level >= depth) return true;
    for (const v of Object.values(item)) pending.push([v, level + 1]);
  }
  return false;
}

function refuse(response, status, code, error) {
  response.status(status).json({ code, error });
}

const isUpload = request => /^\/files\//i.test(request.path);

// Every body but an upload's (the upload path has its own limit, a picture's) is read here as the
// server reads it, as JSON whatever its type, whatever the method: the server reads the body of a
// GET too. A client's body may be at most as large as the largest the program sends, a share; the
// maker's (with the master key, not bound by the rules of a share) as large as the server takes.
const reader = limit => ({ limit, read: express.json({ limit, type: () => true }) });
const CLIENT_BODY = reader(LARGEST_SHARE_BYTES);
const MAKER_BODY = reader(20 * 1024 * 1024);
const checkBody = masterKey => (request, response, next) => {
  if (isUpload(request)) return next();
  const { limit, read } = sameKey(request.get('X-Parse-Master-Key'), masterKey) ? MAKER_BODY : CLIENT_BODY;
  read(request, response, error => {
    if (error && error.type === 'entity.too.large') {
      refuse(response, 413, OBJECT_TOO_LARGE, `the body is larger than ${limit} bytes`);
    } else if (error) {
      refuse(response, error.status || 400, INVALID_JSON, 'the body is not JSON');
    } else if (nestedDeeperThan(request.body, MAX_DEPTH)) {
      refuse(response, 400, INVALID_JSON, 'the body is nested too deeply');
    } else if (holdsNul(request.body)) {
      refuse(response, 400, INVALID_VALUE, 'a text must not hold a NUL character');
    } else {
      // A method named in the body ("_method") replaces the request's, and the server's routes take
      // it in any case: in capitals, as the rate limits count methods.
      const body = request.body;
      if (body && typeof body === 'object' && typeof body._method === 'string') body._method = body._method.toUpperCase();
      next();
    }
  });
};

// A query's parameters as the server reads them: each one as JSON where it is JSON, else as given.
function queryParameters(query) {
  const parameters = {};
  for (const [key, value] of Object.entries(query || {})) {
    try {
      parameters[key] = JSON.parse(value);
    } catch {
      parameters[key] = value;
    }
  }
  return parameters;
}

// Whether value is a whole number from 0 to max, as a number or as the digits of one.
function wholeNumber(value, max) {
  const number = typeof value === 'string' && /^[0-9]{1,16}$/.test(value) ? Number(value) : value;
  return typeof number === 'number' && Number.isSafeInteger(number) && number >= 0 && number <= max;
}

// The window and condition of a find, from the query's parameters and, for a read, its body (a body
// may carry a find as "_method": "GET"); the server takes the parameters over the body.
function checkFind(request) {
  const body = request.body && typeof request.body === 'object' && !Array.isArray(request.body) ? request.body : {};
  const method = request.method === 'POST' && typeof body._method === 'string' ? body._method : request.method;
  const query = queryParameters(request.query);
  if (holdsNul(query)) return [INVALID_QUERY, 'a query must not hold a NUL character'];
  if (nestedDeeperThan(query, MAX_DEPTH)) return [INVALID_JSON, 'the query is nested too deeply'];
  const find = method === 'GET' || method === 'HEAD' ? { ...body, ...query } : query;
  if ('limit' in find && !wholeNumber(find.limit, Number.MAX_SAFE_INTEGER)) {
    return [INVALID_QUERY, '"limit" must be a whole number from 0'];
  }
  if ('skip' in find && !wholeNumber(find.skip, MAX_SKIP)) {
    return [INVALID_QUERY, `"skip" must be a whole number from 0 to ${MAX_SKIP}`];
  }
  if (typeof find.where === 'string') {
    let where;
    try {
      where = JSON.parse(find.where);
    } catch {
      return [INVALID_JSON, '"where" is not JSON'];
    }
    if (nestedDeeperThan(where, MAX_DEPTH)) return [INVALID_JSON, 'the query is nested too deeply'];
    if (holdsNul(where)) return [INVALID_QUERY, 'a query must not hold a NUL character'];
  }
  return null;
}

function checkQuery(request, response, next) {
  let path;
  try {
    path = decodeURIComponent(request.path);
  } catch {
    return refuse(response, 400, INVALID_VALUE, 'the path is not a valid address');
  }
  if (path.includes('\u0000')) return refuse(response, 400, INVALID_VALUE, 'the path must not hold a NUL character');
  const problem = checkFind(request);
  if (problem) return refuse(response, 400, problem[0], problem[1]);
  next();
}

// A request line must name its path alone ("origin form"). One in absolute form ("POST
// http://host/parse/... HTTP/1.1") is routed by its path all the same, but the server matches its
// rate limits against the address as written, so it would pass every limit; the program never sends
// one. Refused before anything else reads the request.
function refuseAbsoluteForm(request, response, next) {
  const starts = url => typeof url === 'string' && url.startsWith('/');
  if (starts(request.url) && starts(request.originalUrl)) return next();
  refuse(response, 400, INVALID_VALUE, 'a request names its path alone, not a full address');
}

// Calls the program never makes, refused once the server has taken the request's path apart (it reads
// "//batch" as "/batch") and counted it against the client's rate limits: a batch would carry other
// calls past the checks made on their own paths, and this server sends no mail, so it has no
// password reset or address check to offer.
const UNSERVED = /^\/(batch|requestPasswordReset|verificationEmailRequest)\/?$/i;
function refuseUnserved(request, response, next) {
  const found = UNSERVED.exec(request.path);
  if (!found) return next();
  const what = found[1].toLowerCase() === 'batch' ? 'batches are' : 'accounts are';
  refuse(response, 400, OPERATION_FORBIDDEN, `${what} not served`);
}

module.exports = { checkBody, checkQuery, refuseUnserved, refuseAbsoluteForm };
