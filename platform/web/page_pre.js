// Runs before the game in the page (not in its worker threads): the persistent folders and who
// owns them, the first touch's duties, and saving when the page goes away.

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

// The cover's text and a button under it, for the page's own notices before or over the game.
function skirmishNotice(text, button, onPress) {
  var cover = document.getElementById('cover');
  cover.style.display = 'flex';
  document.getElementById('status').textContent = text;
  document.getElementById('bar').style.display = 'none';
  var b = document.getElementById('cover-button');
  if (!b) {
    b = document.createElement('button');
    b.id = 'cover-button';
    b.style.cssText = 'margin-top:18px;font:18px sans-serif;padding:10px 28px;border-radius:8px;border:0;' +
                      'background:#f0b030;color:#10161f';
    cover.appendChild(b);
  }
  b.style.display = button ? 'block' : 'none';
  b.textContent = button || '';
  b.onclick = onPress || null;
}

// A line over the game that says what the player should know (saving failed); empty hides it.
function skirmishBanner(text) {
  var b = document.getElementById('banner');
  if (!b) {
    b = document.createElement('div');
    b.id = 'banner';
    b.style.cssText = 'position:fixed;left:0;right:0;top:0;padding:8px 12px;background:#a03028;color:#fff;' +
                      'font:15px sans-serif;text-align:center;z-index:10;pointer-events:none';
    document.body.appendChild(b);
  }
  b.textContent = text;
  b.style.display = text ? 'block' : 'none';
}

// A text field over the game (a name to type): the browser's own prompt would end full screen.
function skirmishAskText(title, current) {
  var box = document.getElementById('ask');
  if (!box) {
    box = document.createElement('form');
    box.id = 'ask';
    box.style.cssText = 'position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;' +
                        'justify-content:center;background:rgba(16,22,31,0.85);z-index:20;font:18px sans-serif;color:#e8eef5';
    box.innerHTML = '<label id="ask-title" for="ask-text" style="margin-bottom:12px"></label>' +
        '<input id="ask-text" type="text" autocomplete="off" maxlength="64" ' +
        'style="font:20px sans-serif;padding:8px;width:60vw;max-width:420px;-webkit-user-select:text;user-select:text">' +
        '<div style="margin-top:14px"><button type="submit" id="ask-ok" style="font:18px sans-serif;padding:8px 26px;' +
        'margin:0 8px">OK</button><button type="button" id="ask-cancel" style="font:18px sans-serif;padding:8px 26px;' +
        'margin:0 8px">Cancel</button></div>';
    document.body.appendChild(box);
  }
  var input = box.querySelector('#ask-text');
  box.querySelector('#ask-title').textContent = title;
  input.value = current;
  box.style.display = 'flex';
  var answer = function(text) {
    box.style.display = 'none';
    box.onsubmit = null;
    box.querySelector('#ask-cancel').onclick = null;
    Module['_sk_text_answered'](text === null ? 0 : skirmishNewText(text));
  };
  box.onsubmit = function(e) { e.preventDefault(); answer(input.value); };
  box.querySelector('#ask-cancel').onclick = function() { answer(null); };
  // Keys typed here are the field's, not the game's.
  ['keydown', 'keyup', 'keypress'].forEach(function(k) {
    input['on' + k] = function(e) { e.stopPropagation(); };
  });
  input.focus();
  input.select();
}

if (typeof importScripts != 'function') {
  window.skirmish = window.skirmish || {};
  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function() {
    // /persist lives in IndexedDB: its files are loaded into memory before main() runs, and
    // platform/storage copies them back as they change.
    FS.mkdir('/persist');
    FS.mount(IDBFS, {}, '/persist');
    addRunDependency('skirmish-storage');

    // Every copy to the browser's storage passes here. A copy that fails (the site's data was
    // cleared or evicted, the storage is full) is tried again on a fresh connection, since a
    // cleared database closes the one IndexedDB had; the player is told while saving fails.
    var realSync = FS.syncfs.bind(FS);
    var copies = 0, owner = true, failing = false, retry = null;
    var saveAgain = function() {
      retry = null;
      if (owner && Module['_sk_storage_note_changed']) Module['_sk_storage_note_changed']();
    };
    FS.syncfs = function(populate, callback) {
      if (populate) return realSync(populate, callback);
      if (!owner) return callback(new Error('the game went on in another tab'));
      copies++;
      var attempt = function(left) {
        realSync(false, function(err) {
          if (err && left > 0) {
            for (var name in IDBFS.dbs) delete IDBFS.dbs[name];
            return setTimeout(function() { attempt(left - 1); }, 300);
          }
          copies--;
          window.skirmish.saveFailures = (window.skirmish.saveFailures || 0) + (err ? 1 : 0);
          if (err) {
            failing = true;
            skirmishBanner('Your progress could not be saved in this browser (its storage was cleared, or is ' +
                           'full). Trying again…');
            if (!retry) retry = setTimeout(saveAgain, 5000);
          } else if (failing) {
            failing = false;
            skirmishBanner('');
          }
          window.skirmish.saving = failing ? 'failing' : 'ok';
          callback(err);
        });
      };
      attempt(2);
    };

    var loadStorage = function() {
      var t0 = performance.now();
      realSync(true, function(err) {
        if (err) console.error('skirmish: the saved data could not be read from the browser storage: ' + err);
        ['/persist/data', '/persist/cache'].forEach(function(d) {
          try { FS.mkdir(d); } catch (e) { /* already there */ }
        });
        window.skirmish.storageLoadMs = Math.round(performance.now() - t0);
        removeRunDependency('skirmish-storage');
      });
      // Without this the browser may clear the site's storage when the device runs short of space.
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function() {});
    };

    // One tab owns the account at a time: each tab has its own copy of the files in memory and
    // writes them back whole, so two would undo each other's purchases. The owner holds a lock
    // for as long as it lives; another tab waits for the player to take the game over, and the
    // owner hands it on only once its last copy is in the browser's storage.
    if (!navigator.locks || typeof BroadcastChannel != 'function') return loadStorage();
    var channel = new BroadcastChannel('skirmish-owner');
    var own = function() {
      window.skirmish.owner = true;
      return new Promise(function(release) {
        channel.onmessage = function(m) {
          if (!m.data || m.data.type != 'take-over') return;
          // No more frames here, so nothing new to save; whatever is being saved finishes first.
          try { Module['pauseMainLoop'](); } catch (e) { /* not started yet */ }
          var quiet = 0;
          var wait = setInterval(function() {
            quiet = copies > 0 ? 0 : quiet + 1;
            if (quiet < 5) return;
            clearInterval(wait);
            owner = false;
            window.skirmish.owner = false;
            skirmishNotice('The game went on in another tab.', 'Play here', function() { location.reload(); });
            release();
          }, 100);
        };
      });
    };
    navigator.locks.request('skirmish-owner', {ifAvailable: true}, function(lock) {
      if (lock) {
        loadStorage();
        return own();
      }
      window.skirmish.owner = false;
      window.skirmish.waitingForTab = true;
      skirmishNotice('The game is open in another tab.', 'Play here', function() {
        skirmishNotice('Taking the game over from the other tab…');
        navigator.locks.request('skirmish-owner', function() {
          window.skirmish.waitingForTab = false;
          document.getElementById('bar').style.display = '';
          document.getElementById('status').textContent = 'Loading…';
          loadStorage();
          return own();
        });
        channel.postMessage({type: 'take-over'});
      });
    });
  });

  // The game chooses how many canvas pixels a CSS pixel gets (its quality level's cap, see
  // sk::host::CapPixelRatio); SDL reads the ratio from here when it sizes the canvas.
  (function() {
    var own = Object.getOwnPropertyDescriptor(window, 'devicePixelRatio');
    var proto = Object.getOwnPropertyDescriptor(Window.prototype, 'devicePixelRatio');
    var desc = own && own.get ? own : proto;
    if (!desc || !desc.get) return;
    var real = desc.get;
    Object.defineProperty(window, 'devicePixelRatio', {
      configurable: true,
      get: function() {
        var ratio = real.call(window) || 1;
        return window.skirmishPixelCap ? Math.min(ratio, window.skirmishPixelCap) : ratio;
      }
    });
  })();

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
