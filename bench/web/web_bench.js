// The web build's size and speed (scripts/web --bench runs this on two cores):
//   node bench/web/web_bench.js URL PAGE_DIR
// - the download: every file of the page, gzipped as a server would send it, and the bytes a
//   first visit actually takes on the wire from the page's server (which sends them compressed);
// - the time to the first frame and to the home screen, for a returning player (the account made
//   on a first visit, then the page opened again), median of three;
// - frames per second of a seeded match that the autopilot plays, in headless Chromium with
//   software WebGL (SwiftShader), at the default quality, on a screen of 1 and of 3 device pixels
//   per CSS pixel (a phone's), and at 3 with the canvas uncapped for reference, alternating, twice
//   each, 15 seconds of the match each time.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const [url, pageDir] = process.argv.slice(2);
const W = 844, H = 390;
const sleep = ms => new Promise(r => setTimeout(r, ms));

function downloadSize() {
  let raw = 0, gz = 0;
  const rows = [];
  for (const f of fs.readdirSync(pageDir).sort()) {
    if (/\.(gz|br)$/.test(f)) continue;  // the server's packed copies
    const data = fs.readFileSync(path.join(pageDir, f));
    const z = zlib.gzipSync(data, {level: 9}).length;
    raw += data.length;
    gz += z;
    rows.push(`  ${f.padEnd(18)} ${(data.length / 1024).toFixed(0).padStart(7)} kB  ${(z / 1024).toFixed(0).padStart(6)} kB gz`);
  }
  return {raw, gz, rows};
}

async function main() {
  const size = downloadSize();
  console.log('download:');
  size.rows.forEach(r => console.log(r));
  console.log(`  total ${(size.raw / 1048576).toFixed(2)} MB, gzipped ${(size.gz / 1048576).toFixed(2)} MB`);

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'skirmish-web-bench-'));
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                          headless: true, args, protocolTimeout: 120000});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: W, height: H, isMobile: true, hasTouch: true, deviceScaleFactor: 1});
    const cdp = await page.createCDPSession();
    const state = () => page.evaluate(() => window.skirmish || {});
    const waitFor = async (test, seconds) => {
      const until = Date.now() + seconds * 1000;
      for (;;) {
        const s = await state();
        if (test(s)) return s;
        if (s.error || Date.now() > until) throw new Error('page state ' + JSON.stringify(s.state || s.error));
        await sleep(20);
      }
    };
    const tap = async name => {
      const s = await waitFor(s => (s.widgets || []).some(w => w.name === name), 30);
      const w = s.widgets.find(w => w.name === name);
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [{x: w.x * W, y: w.y * H, id: 1}]});
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
      await sleep(200);
    };
    // A first visit makes the account; what it downloads is counted as the network sees it.
    let wire = 0;
    await cdp.send('Network.enable');
    cdp.on('Network.loadingFinished', e => wire += e.encodedDataLength);
    await page.goto(url + '?windowed');
    await waitFor(s => s.firstFrame, 60);
    console.log(`first visit on the wire: ${(wire / 1048576).toFixed(2)} MB (as served: compressed where the ` +
                `server has a copy)`);
    await tap('InputName');
    // The page's own name field over the game.
    await page.waitForSelector('#ask-text', {visible: true, timeout: 10000});
    await page.type('#ask-text', 'Bench');
    await page.click('#ask-ok');
    await tap('BtnCreate');
    await waitFor(s => s.state && s.state.home, 60);
    const starts = [];
    for (let i = 0; i < 3; i++) {
      const t0 = Date.now();
      await page.goto(url + '?windowed');
      const first = await waitFor(s => s.firstFrame, 60);
      const tFirst = Date.now() - t0;
      await waitFor(s => s.state && s.state.home, 60);
      starts.push({first: tFirst, home: Date.now() - t0, storage: first.storageLoadMs});
    }
    const med = k => starts.map(s => s[k]).sort((a, b) => a - b)[1];
    console.log(`start (returning player, median of 3): first frame ${med('first')} ms, home screen ${med('home')} ms ` +
                `(storage read ${med('storage')} ms)`);

    // The match at 1 and 3 device pixels per CSS pixel, and at 3 with the canvas at the screen's
    // own 3 (no cap: the reference), alternating so the machine's load falls on all alike.
    // The level is given: a fresh profile's first match would otherwise measure its own.
    const kinds = JSON.parse(process.env.SKIRMISH_BENCH_KINDS || 'null') || {
      1: {dpr: 1, query: ''},
      3: {dpr: 3, query: ''},
      '3, scene at one pixel per CSS pixel': {dpr: 3, query: '&scene-ratio=1'},
      '3 uncapped': {dpr: 3, query: '&max-pixel-ratio=3&scene-ratio=3'},
    };
    const runs = {};
    for (const kind of Object.keys(kinds)) runs[kind] = [];
    for (const kind of [...Object.keys(kinds), ...Object.keys(kinds)]) {
      const {dpr, query} = kinds[kind];
      await page.setViewport({width: W, height: H, isMobile: true, hasTouch: true, deviceScaleFactor: dpr});
      // A kind may name another server's page (a build before a change, served beside this one).
      await page.goto((kinds[kind].url || url) + '?windowed&play=competitive&autopilot&seed=7&match-time=90&quality=2' + query);
      await waitFor(s => s.state && s.state.scene === 1 && s.state.fighters >= 10, 60);
      await sleep(3000);  // the navigation mesh and the first frames settle
      const samples = [], sims = [], draws = [];
      const t0 = Date.now();
      const f0 = (await state()).state.frame;
      while (Date.now() - t0 < 15000) {
        await sleep(1000);
        const st = await state();
        samples.push(st.fps);
        if (st.frameMs) {
          sims.push(st.frameMs.sim);
          draws.push(st.frameMs.draw);
        }
      }
      const f1 = (await state()).state.frame;
      const canvas = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
      samples.sort((a, b) => a - b);
      const scale = (await state()).state.sceneScale;
      runs[kind].push({fps: (f1 - f0) / ((Date.now() - t0) / 1000), worst: samples[0], canvas, sims, draws, scale});
    }
    const mean = a => a.reduce((x, y) => x + y, 0) / Math.max(a.length, 1);
    for (const kind of Object.keys(runs)) {
      const r = runs[kind];
      console.log(`match (autopilot, seed 7, 2 x 15 s, ${W}x${H} CSS px at DPR ${kind}, canvas ${r[0].canvas.join('x')}, ` +
                  `scene at ${(r[0].scale || 1).toFixed(2)} of it, ` +
                  `SwiftShader): ${r.map(x => x.fps.toFixed(1)).join(' and ')} fps mean, worst second ` +
                  `${Math.min(...r.map(x => x.worst)).toFixed(1)}`);
      console.log(`  per frame on the main thread: game step ${mean(r.flatMap(x => x.sims)).toFixed(1)} ms, draw calls ` +
                  `${mean(r.flatMap(x => x.draws)).toFixed(1)} ms`);
    }
    const rate = k => mean(runs[k].map(x => x.fps));
    const first = Object.keys(kinds)[0];
    console.log(`frame rate against DPR ${first}: ` +
                Object.keys(kinds).slice(1).map(k => `DPR ${k} ${(rate(k) / rate(first)).toFixed(2)}`).join(', '));
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch(e => {
  console.error('bench failed: ' + e.message);
  process.exit(1);
});
