// Runs before the game in the page (not in its worker threads): the persistent folders, the
// first touch's duties, and saving when the page goes away.

// A JavaScript text as a C string the game frees.
function skirmishNewText(s) {
  var n = lengthBytesUTF8(s) + 1;
  var p = _malloc(n);
  stringToUTF8(s, p, n);
  return p;
}

// The query string as options, one a line: "?seed=3&test-arena" gives "--seed", "3", "--test-arena".
function skirmishQueryOptions() {
  var out = [];
  new URLSearchParams(window.location.search).forEach(function(value, key) {
    out.push('--' + key.replace(/[\r\n]/g, ''));
    if (value !== '') out.push(value.replace(/[\r\n]/g, ' '));
  });
  return out.join('\n');
}

if (typeof importScripts != 'function') {
  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function() {
    // /persist lives in IndexedDB: its files are loaded into memory before main() runs, and
    // platform/storage copies them back as they change.
    FS.mkdir('/persist');
    FS.mount(IDBFS, {}, '/persist');
    addRunDependency('skirmish-storage');
    var t0 = performance.now();
    FS.syncfs(true, function(err) {
      if (err) console.error('skirmish: the saved data could not be read from the browser storage: ' + err);
      ['/persist/data', '/persist/cache'].forEach(function(d) {
        try { FS.mkdir(d); } catch (e) { /* already there */ }
      });
      window.skirmish = window.skirmish || {};
      window.skirmish.storageLoadMs = Math.round(performance.now() - t0);
      removeRunDependency('skirmish-storage');
    });
    // Without this the browser may clear the site's storage when the device runs short of space.
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function() {});
  });

  // Browsers start sound and allow full screen only from a person's gesture: the first touch
  // (or click) does both. Every audio context the game makes is resumed then.
  var skirmishAudio = [];
  ['AudioContext', 'webkitAudioContext'].forEach(function(name) {
    var Real = window[name];
    if (!Real) return;
    var Wrapped = function(options) {
      var ctx = new Real(options);
      skirmishAudio.push(ctx);
      if (skirmishAudio.touched && ctx.resume) ctx.resume();
      return ctx;
    };
    Wrapped.prototype = Real.prototype;
    window[name] = Wrapped;
  });
  var skirmishFirstTouch = function() {
    skirmishAudio.touched = true;
    skirmishAudio.forEach(function(ctx) { if (ctx.resume) ctx.resume(); });
    var page = document.documentElement;
    var wantsFull = !/[?&]windowed(=|&|$)/.test(window.location.search);
    if (wantsFull && page.requestFullscreen && !document.fullscreenElement) {
      page.requestFullscreen({navigationUI: 'hide'}).then(function() {
        if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
      }).catch(function() { /* refused: the game goes on in the page */ });
    }
    window.removeEventListener('touchend', skirmishFirstTouch, true);
    window.removeEventListener('mouseup', skirmishFirstTouch, true);
  };
  window.addEventListener('touchend', skirmishFirstTouch, true);
  window.addEventListener('mouseup', skirmishFirstTouch, true);

  // Closing the tab: a last copy of whatever changed (backend writes are already saved before
  // they are answered).
  window.addEventListener('pagehide', function() {
    if (Module['_sk_storage_note_changed']) Module['_sk_storage_note_changed']();
  });
}
