// Uploaded pictures as the files adapter keeps them: one file each in one folder, named by the
// upload's name as a URI component. A share uploads its layout's picture first and names it in its
// record right after; an upload that no record names (its share failed or never came, or anybody
// uploaded it) is deleted once it is older than a grace period, so that uploads do not pile up.
'use strict';

const fs = require('fs');
const path = require('path');

class Uploads {
  constructor(folder) {
    this.folder = folder;
  }

  // Whether the upload of this name is stored. Its age starts again: the sweep leaves it to the
  // record about to name it.
  async claim(name) {
    const now = new Date();
    try {
      await fs.promises.utimes(path.join(this.folder, encodeURIComponent(name)), now, now);
      return true;
    } catch (error) {
      if (error.code === 'ENOENT') return false;
      throw error;
    }
  }

  // Deletes the uploads older than graceMs that no record names; named(names) gives (a promise of)
  // the set of those names that records name. Returns how many it deleted.
  async sweep(graceMs, named) {
    const old = async entry => {
      const stat = await fs.promises.stat(path.join(this.folder, entry)).catch(() => null);
      return stat !== null && stat.isFile() && Date.now() - stat.mtimeMs > graceMs;
    };
    const entries = await fs.promises.readdir(this.folder).catch(error => {
      if (error.code === 'ENOENT') return [];  // nothing uploaded yet
      throw error;
    });
    const candidates = [];
    for (const entry of entries) {
      let name;
      try {
        name = decodeURIComponent(entry);
      } catch {
        continue;  // not a name the adapter wrote
      }
      if (await old(entry)) candidates.push({ entry, name });
    }
    let deleted = 0;
    for (let i = 0; i < candidates.length; i += 1000) {
      const batch = candidates.slice(i, i + 1000);
      const kept = await named(batch.map(c => c.name));
      for (const { entry, name } of batch) {
        // Looked at again last: a record being saved with it has just made it young.
        if (kept.has(name) || !(await old(entry))) continue;
        await fs.promises.unlink(path.join(this.folder, entry)).then(() => deleted++, () => {});
      }
    }
    return deleted;
  }

  // Sweeps every sixth of the grace period (within a second and ten minutes), one sweep at a time,
  // for as long as the process runs; alongside() (a promise) clears other leftovers after each sweep.
  sweepRegularly(graceMs, named, alongside = async () => {}) {
    const every = Math.min(Math.max(graceMs / 6, 1000), 10 * 60 * 1000);
    const next = () => setTimeout(() => {
      this.sweep(graceMs, named)
        .catch(error => console.error(`backend: deleting unused uploads failed: ${error.message}`))
        .then(() => alongside())
        .catch(error => console.error(`backend: clearing leftovers failed: ${error.message}`))
        .finally(next);
    }, every).unref();
    next();
  }
}

module.exports = { Uploads };
