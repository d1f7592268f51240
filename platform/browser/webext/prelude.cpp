#include "platform/browser/webext/prelude.h"

namespace platform::browser::webext {

// Runs before any page script, so the built-ins it captures are the originals.
// `native` stays inside this closure: the page can never reach it.
const char* const kPrelude = R"JS((function (native, names) {
'use strict';
const P = Proxy, R = Reflect, M = Map, WM = WeakMap, WR = WeakRef, FR = FinalizationRegistry;
const DateC = Date, getTime = Date.prototype.getTime, toPrimitive = Symbol.toPrimitive;
const defineProperty = Object.defineProperty, lower = String.prototype.toLowerCase;
const METHOD = Object.freeze(Object.create(null));

function failure(e) {
  try {
    const n = native(6);
    if (e !== null && typeof e === 'object') { e.number = n; e.description = e.message; }
  } catch (_) {}
  return e;
}

const members = new M();
for (let i = 0; i < names.length; ++i) members.set(R.apply(lower, names[i], []), names[i]);
const methods = new M();
function externalMethod(name) {
  let f = methods.get(name);
  if (!f) {
    f = function (...args) {
      try { return native(1, name, args); } catch (e) { throw failure(e); }
    };
    methods.set(name, f);
  }
  return f;
}
const externalTraps = {
  get(t, k, r) {
    if (typeof k === 'string') {
      const name = members.get(R.apply(lower, k, []));
      if (name !== undefined) return externalMethod(name);
    }
    return R.get(t, k, r);
  },
  has(t, k) {
    return (typeof k === 'string' && members.has(R.apply(lower, k, []))) || R.has(t, k);
  },
  set() { return false; },
  defineProperty() { return false; },
  deleteProperty() { return false; },
};
const external = new P({}, externalTraps);

const hosts = new M();
const hostIds = new WM();
const registry = new FR(function (entry) {
  if (hosts.get(entry.id) === entry) hosts.delete(entry.id);
  try { native(5, entry.id, entry.count); } catch (_) {}
});

function hostRead(id, k) {
  try { return native(2, id, k, METHOD); } catch (e) { throw failure(e); }
}
function makeHost(id) {
  const known = hosts.get(id);
  const live = known && known.ref.deref();
  if (live) { known.count++; return live; }
  const calls = new M();
  const proxy = new P(function () {}, {
    get(t, k) {
      if (typeof k !== 'string' || k === 'then') return undefined;
      let f = calls.get(k);
      if (f) return f;
      if (k === 'toString' || k === 'valueOf') {
        f = function () {
          let v;
          try { v = hostRead(id, ''); } catch (_) { v = METHOD; }
          if (v === METHOD) return '[object Object]';
          return k === 'toString' ? String(v) : v;
        };
        calls.set(k, f);
        return f;
      }
      const v = hostRead(id, k);
      if (v !== METHOD) return v;
      f = function (...args) {
        try { return native(4, id, k, args); } catch (e) { throw failure(e); }
      };
      calls.set(k, f);
      return f;
    },
    set(t, k, v) {
      if (typeof k !== 'string') return false;
      try { native(3, id, k, v); } catch (e) { throw failure(e); }
      return true;
    },
    apply(t, self, args) {
      try { return native(4, id, '', args); } catch (e) { throw failure(e); }
    },
    has(t, k) { return typeof k === 'string'; },
  });
  const entry = { id: id, count: 1, ref: new WR(proxy) };
  hosts.set(id, entry);
  hostIds.set(proxy, id);
  registry.register(proxy, entry);
  return proxy;
}
function hostIdOf(v) {
  const id = hostIds.get(v);
  return id === undefined ? -1 : id;
}
function makeDate(ms) { return new DateC(ms); }
// A Date's time value, or undefined for anything else (getTime checks the kind).
function timeOf(v) {
  try { return R.apply(getTime, v, []); } catch (_) { return undefined; }
}
// The primitive the page's own conversions start from (String(v), Number(v), v + ''):
// an array gives its items joined by commas, a Number object its number.
function primitiveOf(v) {
  const exotic = v[toPrimitive];
  if (exotic !== undefined && exotic !== null) return R.apply(exotic, v, ['default']);
  for (const m of ['valueOf', 'toString']) {
    const f = v[m];
    if (typeof f !== 'function') continue;
    const r = R.apply(f, v, []);
    if (r === null || (typeof r !== 'object' && typeof r !== 'function')) return r;
  }
  throw new TypeError('Cannot convert object to primitive value');
}
const helpers = [makeHost, hostIdOf, makeDate, timeOf, primitiveOf];

// Enumerator, as pages written for the old engine walk collections: a host object
// through its Count and Item, anything else through its length and indexes.
function Enumerator(collection) {
  if (!new.target) throw new TypeError('Enumerator must be called with new');
  const host = collection !== null && collection !== undefined && hostIds.has(collection);
  const count = () => Number(host ? collection.Count : collection !== null && collection !== undefined
                                                          ? collection.length : 0) || 0;
  let at = 0;
  const fixed = (f) => ({ value: f, enumerable: false, configurable: true, writable: true });
  defineProperty(this, 'atEnd', fixed(function () { return at >= count(); }));
  defineProperty(this, 'item', fixed(function () {
    if (at >= count()) return undefined;
    return host ? collection.Item(at) : collection[at];
  }));
  defineProperty(this, 'moveFirst', fixed(function () { at = 0; }));
  defineProperty(this, 'moveNext', fixed(function () { if (at < count()) at++; }));
}
if (typeof window.Enumerator === 'undefined') {
  try { defineProperty(window, 'Enumerator', { value: Enumerator, configurable: true, writable: true }); } catch (_) {}
}

try {
  defineProperty(window, 'external', { value: external, enumerable: true, configurable: false, writable: false });
} catch (_) {}
// The window belongs to the host: pages do not move or resize it.
for (const m of ['moveTo', 'moveBy', 'resizeTo', 'resizeBy']) {
  try { defineProperty(window, m, { value: function () {}, configurable: false, writable: false }); } catch (_) {}
}
return helpers;
}))JS";

}  // namespace platform::browser::webext
