// The web build end to end, as a person on a phone plays it: Debian's chromium, headless, with
// touch emulation and a phone's landscape viewport, driven by puppeteer-core.
//   node tests/web/play_test.js URL OUT_DIR
// URL serves build/web cross-origin isolated (scripts/web_serve.py); pictures go to OUT_DIR.
//
// 1. A fresh browser profile opens the page: a new account is made on the embedded backend by
//    tapping the name field (the page's own text field over the game), typing a name and tapping
//    Create; the first hero is picked, the daily reward closed. Each tap must arrive once, not also
//    as a mouse click.
// 2. Battle, Competitive: the short seeded match comes up with its ten fighters; looking round
//    finds fighters in view for the arena's picture; then scripted touches walk (left thumb on the
//    stick), look (a drag across the right of the screen) and fire (a finger on the fire button),
//    all at once.
// 3. The match ends; Collect credits the award, Home shows the new balance.
// 4. After a reload the account signs in by itself and still has those coins: they were in the
//    browser's storage.
// 5. A second tab of the same account does not start while the first owns it, says so, and takes
//    the game over when asked; the first then stops, and nothing it had saved is lost.
// 6. The site's storage cleared under the game, with saving refused for a while: the player is
//    told, the game saves again once it can, and a reload finds the account.
// 7. A browser without WebGL 2 is told so before anything is downloaded.
// Throughout: no request answered 404, and the game's info lines reach the console as info.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const {W, H, sleep, launch, tab, answerAsk, check, finish} = require('./driver');

const [url, outDir] = process.argv.slice(2);
if (!url || !outDir) {
  console.error('usage: play_test.js URL OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(outDir, {recursive: true});

// Decodes a PNG screenshot (8-bit RGB or RGBA, not interlaced) into {width, height, px(x, y)}.
function decodePng(buf) {
  let pos = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), kind = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unsupported PNG');
      type = data[9];
    } else if (kind === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const bpp = type === 6 ? 4 : type === 2 ? 3 : 0;
  if (!bpp) throw new Error('unsupported PNG colour type ' + type);
  const raw = zlib.inflateSync(Buffer.concat(idat)), stride = width * bpp;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)], src = y * (stride + 1) + 1, dst = y * stride;
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[dst + i - bpp] : 0, b = y ? out[dst - stride + i] : 0;
      const c = i >= bpp && y ? out[dst - stride + i - bpp] : 0;
      let v = raw[src + i];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[dst + i] = v & 255;
    }
  }
  return {width, height, px: (x, y) => Array.from(out.subarray(y * stride + x * bpp, y * stride + x * bpp + 3))};
}

// How many colours a picture has: a blank or broken frame has one or two.
function look(png) {
  const img = decodePng(png);
  const colours = new Set();
  for (let y = 0; y < img.height; y += 2)
    for (let x = 0; x < img.width; x += 2) {
      const [r, g, b] = img.px(x, y);
      colours.add((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
  return {colours: colours.size};
}

async function main() {
  const browser = await launch();
  try {
    const log = fs.createWriteStream(path.join(outDir, 'console.log'));
    const {page, cdp, state, waitFor, showing, widget, touch, tap} = await tab(browser, log);
    const consoleKinds = {infoAsError: 0, info: 0};
    const missing = [];
    page.on('console', m => {
      if (/^\[info\] /.test(m.text())) consoleKinds[m.type() === 'error' ? 'infoAsError' : 'info']++;
    });
    page.on('response', r => { if (r.status() === 404) missing.push(r.url()); });
    const name = 'Tester' + Date.now() % 100000;
    const dialogs = [];
    page.on('dialog', d => (dialogs.push(d.message()), d.dismiss()));
    const shot = async file => {
      const png = await page.screenshot({path: path.join(outDir, file)});
      return look(Buffer.from(png));
    };
    const open = async query => {
      const t0 = Date.now();
      await page.goto(url + query);
      const s = await waitFor('the first frame', s => s.firstFrame, 60);
      return {s, ms: Date.now() - t0};
    };

    // 1. A new account, its first hero, the daily reward.
    let {s} = await open('?windowed&seed=7&match-time=20');
    await widget('InputName');
    await sleep(500);
    const sparse = decodePng(Buffer.from(await page.screenshot({path: path.join(outDir, 'first.png')})));
    {
      // A denser screen (three device pixels to a CSS pixel, as most phones have; the canvas then
      // gets 1.5 a CSS pixel at the default level) shows the same layout: the interface is placed
      // in CSS pixels whatever the canvas's own count. A fresh browser's first screen, its name
      // panel, against this one's.
      const other = await launch();
      try {
        const t = await tab(other, log);
        await t.page.setViewport({width: W, height: H, isMobile: true, hasTouch: true, deviceScaleFactor: 3});
        await t.page.goto(url + '?windowed&seed=7&match-time=20');
        await t.waitFor('the first frame at three pixels a point', s => s.firstFrame, 60);
        await t.widget('InputName');
        await sleep(500);
        const dense = decodePng(Buffer.from(await t.page.screenshot({path: path.join(outDir, 'first-dense.png')})));
        const ratio = dense.width / sparse.width;
        let diff = 0, n = 0;
        for (let y = Math.round(H * 0.3); y < Math.round(H * 0.9); y++)
          for (let x = Math.round(W * 0.25); x < Math.round(W * 0.75); x++, n++) {
            const a = sparse.px(x, y), b = dense.px(Math.floor((x + 0.5) * ratio), Math.floor((y + 0.5) * ratio));
            diff += Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);
          }
        diff /= 3 * n;
        check(ratio === 3 && diff < 12, 'a denser screen draws the interface where one pixel a point does',
              `${dense.width}x${dense.height}, the name panel ${diff.toFixed(1)} levels apart on average`);
      } finally {
        await other.close();
      }
    }
    check(s.storageLoadMs !== undefined, 'the page loaded its storage before the game started', s.storageLoadMs + ' ms');
    await tap('InputName');
    const asked = await answerAsk(page, name);
    check(asked === 'Choose your name' && dialogs.length === 0, 'the name field asks for a name in the page',
          JSON.stringify(asked) + (dialogs.length ? ', and the browser\'s dialog ' + dialogs[0] : ''));
    await tap('BtnCreate');
    s = await waitFor('the home screen', s => s.state && s.state.home, 30);
    check(s.state.signedIn && s.state.name === name, 'a new account was made with the typed name', s.state.name);
    const startCoins = s.state.coins;
    // A finger's tap reaches the widgets once, not again as the mouse click the browser and SDL
    // make of it.
    const downs = (await state()).state.pointerDowns;
    await tap('SelectHeroFirstTimePanel/Hero0');
    await sleep(300);
    const afterTap = (await state()).state.pointerDowns;
    check(afterTap - downs === 1, 'a tap is taken once', `${afterTap - downs} presses`);
    await tap('SelectHeroFirstTimePanel/BtnOk');
    s = await waitFor('the first hero chosen', s => !showing(s, 'SelectHeroFirstTimePanel'), 10);
    // The daily reward comes once the account's record is read, which may be a moment after the
    // hero panel closes on a busy machine: give it a few seconds to show.
    for (const until = Date.now() + 5000; Date.now() < until; await sleep(100)) {
      if (!showing(await state(), 'CompletePanel/BtnOk')) continue;
      await tap('CompletePanel/BtnOk');
      s = await waitFor('the daily reward panel to close', s => !showing(s, 'CompletePanel'), 10);
      break;
    }
    let pic = await shot('home.png');
    check(pic.colours > 20, 'the home screen is drawn', pic.colours + ' colours');


    // 2. A short seeded match, started from the home screen's buttons.
    await tap('BattleBtn');
    await tap('GameModesPanel/CompetitiveBtn');
    s = await waitFor('the arena with its fighters', s => s.state && s.state.scene === 1 && s.state.fighters >= 10, 60);
    check(s.state.fighters === 10, 'the arena has ten fighters', s.state.fighters);
    await sleep(1500);

    // Looking round (drags across the right of the screen) until the game says fighters stand in
    // the camera's view, not behind a wall: then the picture of the arena must show them.
    const lookFrom = {x: W * 0.62, y: H * 0.35};
    for (let turn = 0; turn < 30 && !((await state()).state.inView || []).length; turn++) {
      await touch('touchStart', [{x: lookFrom.x, y: lookFrom.y, id: 2}]);
      for (let i = 1; i <= 4; i++) {
        await touch('touchMove', [{x: lookFrom.x + i * 10, y: lookFrom.y, id: 2}]);
        await sleep(30);
      }
      await touch('touchEnd', []);
      await sleep(250);
    }
    s = await state();
    pic = await shot('arena.png');
    check(pic.colours > 20, 'the arena is drawn', pic.colours + ' colours');
    check((s.state.inView || []).length > 0, 'the picture of the arena shows fighters',
          (s.state.inView || []).map(f => `team ${f.team} at ${Math.round(f.x * W)},${Math.round(f.y * H)}`).join('; '));

    // Three fingers at once: stick pushed up, a drag across the right half, fire held.
    const before = (await state()).state.player;
    const stick = await widget('Joystick');
    const fire = await widget('FireButton');
    await touch('touchStart', [{x: stick.x, y: stick.y, id: 1}]);
    await touch('touchMove', [{x: stick.x, y: stick.y - 60, id: 1}]);
    await touch('touchStart', [{x: stick.x, y: stick.y - 60, id: 1}, {x: lookFrom.x, y: lookFrom.y, id: 2}]);
    let seen = {stick: false, fire: false};
    for (let i = 1; i <= 20; i++) {
      await touch('touchMove', [{x: stick.x, y: stick.y - 60, id: 1}, {x: lookFrom.x + i * 4, y: lookFrom.y, id: 2}]);
      await sleep(40);
    }
    await touch('touchStart', [{x: stick.x, y: stick.y - 60, id: 1}, {x: lookFrom.x + 80, y: lookFrom.y, id: 2},
                               {x: fire.x, y: fire.y, id: 3}]);
    for (let i = 0; i < 25; i++) {
      const st = (await state()).state;
      if (st.joystick && st.joystick.y > 0.5) seen.stick = true;
      if (st.shooting) seen.fire = true;
      await sleep(100);
    }
    const during = (await state()).state;
    await touch('touchEnd', []);
    const moved = Math.hypot(during.player.x - before.x, during.player.z - before.z);
    let turned = Math.abs(during.player.yaw - before.yaw) % 360;
    turned = Math.min(turned, 360 - turned);
    check(seen.stick && moved > 1, 'walking: the stick moved the fighter', moved.toFixed(1) + ' m');
    check(turned > 5, 'looking: the drag turned the fighter', turned.toFixed(0) + ' degrees');
    check(seen.fire, 'firing: the fire button held the trigger');

    // Another tab in front hides the page: the game pauses, and goes on when the page shows again.
    const other = await browser.newPage();
    await other.bringToFront();
    await waitFor('the pause', s => s.paused === true, 10);
    await page.bringToFront();
    s = await waitFor('the resume', s => s.paused === false, 10);
    await other.close();
    check(true, 'a hidden page pauses the game and resumes it');

    // 3. The match ends; the award is collected and shows at home.
    s = await waitFor('the end of the match', s => s.state && s.state.ended, 60);
    // A new player's first match timed the frames and stored the level this machine draws in time.
    const measured = s.state;
    check(measured.qualityChosen === 'measured', 'the first match chose the quality level by measuring and stored it',
          `level ${measured.quality}, chosen by ${measured.qualityChosen || 'nobody yet'}`);
    await tap('Collect');
    await tap('goHomeButton');
    s = await waitFor('the home screen with the award', s => s.state && s.state.home && s.state.coins > startCoins, 30);
    const coins = s.state.coins;
    check(coins > startCoins, 'the match ended with a coin award', `${startCoins} -> ${coins}`);
    await shot('home-after.png');

    // 4. The coins survive a reload.
    ({s} = await open('?windowed'));
    s = await waitFor('the home screen after the reload', s => s.state && s.state.home, 30);
    check(s.state.name === name && s.state.coins === coins, 'after a reload the account still has its coins',
          `${s.state.name}, ${s.state.coins}`);
    check(s.state.quality === measured.quality && s.state.qualityChosen === 'measured',
          'after a reload the measured level is drawn and nothing measures again', `level ${s.state.quality}`);

    // 5. A second tab: waits while the first owns the account, then takes it over.
    const second = await browser.newPage();
    second.on('console', m => log.write('[second tab] ' + m.text() + '\n'));
    await second.setViewport({width: W, height: H, isMobile: true, hasTouch: true, deviceScaleFactor: 1});
    const secondState = () => second.evaluate(() => window.skirmish || {});
    await second.goto(url + '?windowed');
    for (const until = Date.now() + 30000; !(await secondState()).waitingForTab && Date.now() < until;) await sleep(100);
    await sleep(1500);
    let t2 = await secondState();
    const cover = await second.evaluate(() => document.getElementById('status').textContent);
    check(t2.waitingForTab && !t2.firstFrame && (await state()).owner === true,
          'a second tab of the account does not start while the first owns it', cover);
    await second.click('#cover-button');
    for (const until = Date.now() + 60000; Date.now() < until; await sleep(100)) {
      t2 = await secondState();
      if (t2.state && t2.state.home) break;
    }
    s = await state();
    check(t2.state && t2.state.home && t2.state.name === name && t2.state.coins === coins && s.owner === false,
          'asked, the second tab takes the game over with all that was saved; the first stops',
          `${t2.state && t2.state.name}, ${t2.state && t2.state.coins}; first tab owner ${s.owner}`);

    // 6. Storage cleared under the second tab, and refused for a while: told, then saved again.
    await second.evaluate(() => {
      window.skirmishRealOpen = indexedDB.open.bind(indexedDB);
      indexedDB.open = () => { throw new DOMException('the test refuses the storage', 'QuotaExceededError'); };
    });
    const cdp2 = await second.createCDPSession();
    await cdp2.send('Storage.clearDataForOrigin', {origin: new URL(url).origin, storageTypes: 'indexeddb'});
    // Hiding the page saves (a hidden page may be closed without notice).
    await page.bringToFront();
    await sleep(300);
    await second.bringToFront();
    for (const until = Date.now() + 20000; (await secondState()).saving !== 'failing' && Date.now() < until;) await sleep(100);
    const banner = await second.evaluate(() => (document.getElementById('banner') || {}).textContent || '');
    check((await secondState()).saving === 'failing' && /could not be saved/.test(banner),
          'a save the browser refuses is told to the player', banner);
    await second.evaluate(() => { indexedDB.open = window.skirmishRealOpen; });
    for (const until = Date.now() + 20000; (await secondState()).saving !== 'ok' && Date.now() < until;) await sleep(100);
    await second.goto(url + '?windowed');
    for (const until = Date.now() + 60000; Date.now() < until; await sleep(100)) {
      t2 = await secondState();
      if (t2.state && (t2.state.home || (t2.widgets || []).some(w => w.name === 'InputName'))) break;
    }
    check(t2.state && t2.state.home && t2.state.name === name && t2.state.coins === coins,
          'once the browser takes saves again, the cleared storage holds the account again',
          `${t2.state && t2.state.name}, ${t2.state && t2.state.coins}`);
    await second.close();

    // 7. No WebGL 2: the page says what to do, and downloads nothing of the game.
    const bare = await browser.newPage();
    const fetched = [];
    bare.on('request', r => fetched.push(r.url()));
    await bare.evaluateOnNewDocument(() => {
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function(kind, ...rest) {
        return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
      };
    });
    await bare.goto(url + '?windowed');
    await sleep(1000);
    const told = await bare.evaluate(() => document.getElementById('status').textContent);
    const downloads = fetched.filter(u => /index\.(wasm|data|js)$/.test(u));
    check(/WebGL 2/.test(told) && downloads.length === 0, 'without WebGL 2 the page says so before downloading',
          `${told.slice(0, 60)}…; ${downloads.length} downloads`);
    await bare.close();

    check(missing.length === 0, 'no request of the page was answered 404', missing.join(' '));
    check(consoleKinds.info > 0 && consoleKinds.infoAsError === 0, 'the game\'s info lines reach the console as info',
          `${consoleKinds.info} as info, ${consoleKinds.infoAsError} as errors`);
  } finally {
    await browser.close();
  }
}

main().catch(e => check(false, 'the run went through', e.message)).then(() => finish('web'));
