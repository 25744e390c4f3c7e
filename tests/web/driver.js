// A phone's browser for the web tests: Debian's chromium, headless, a landscape phone viewport with
// touch, and the page's own report (window.skirmish) to wait on and to find widgets by name.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const W = 844, H = 390;  // a phone held sideways, in CSS pixels
const sleep = ms => new Promise(r => setTimeout(r, ms));

// A browser with a fresh profile of its own (a person's phone), removed on close.
async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'skirmish-web-profile-'));
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
                '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profile}`, ...extraArgs];
  // Chromium's sandbox cannot start as root (CI runs as root); elsewhere it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                          headless: true, args, protocolTimeout: 120000});
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// The page's text field over the game, once it shows: types `text` and presses OK. Its title.
async function answerAsk(page, text) {
  await page.waitForSelector('#ask-text', {visible: true, timeout: 10000});
  const title = await page.$eval('#ask-title', e => e.textContent);
  await page.$eval('#ask-text', e => { e.value = ''; });
  await page.type('#ask-text', text);
  await page.click('#ask-ok');
  return title;
}

// One tab of the game: `log` gets its console lines.
async function tab(browser, log) {
  const page = await browser.newPage();
  page.on('console', m => log.write(`[${m.type()}] ${m.text()}\n`));
  page.on('pageerror', e => log.write('page error: ' + e.message + '\n'));
  await page.setViewport({width: W, height: H, isMobile: true, hasTouch: true, deviceScaleFactor: 1});
  const cdp = await page.createCDPSession();
  const state = () => page.evaluate(() => window.skirmish || {});
  const waitFor = async (what, test, seconds) => {
    const until = Date.now() + seconds * 1000;
    for (;;) {
      const s = await state();
      if (s.error) throw new Error('the page reports: ' + s.error);
      if (test(s)) return s;
      if (Date.now() > until) throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(s.state)}`);
      await sleep(100);
    }
  };
  // A widget by its name, or by the end of its path ("SelectHeroFirstTimePanel/BtnOk").
  const named = name => w => w.name === name || w.path.endsWith('/' + name);
  const showing = (s, name) => (s.widgets || []).some(named(name));
  const widget = async name => {
    const s = await waitFor(`widget ${name}`, s => showing(s, name), 20);
    const w = s.widgets.find(named(name));
    return {x: w.x * W, y: w.y * H};
  };
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points});
  const tap = async name => {
    const p = await widget(name);
    await touch('touchStart', [{x: p.x, y: p.y, id: 1}]);
    await sleep(60);
    await touch('touchEnd', []);
    await sleep(150);
  };
  return {page, cdp, state, waitFor, showing, widget, touch, tap};
}

const checks = [];
function check(ok, what, detail) {
  checks.push({ok, what});
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail !== undefined ? ' (' + detail + ')' : ''}`);
  return ok;
}

// Ends the run with the count of checks, failing if any did.
function finish(name) {
  const failed = checks.filter(c => !c.ok).length;
  console.log(`${name}: ${checks.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

module.exports = {W, H, sleep, launch, tab, answerAsk, check, finish};
