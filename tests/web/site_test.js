// The page as a site that phones on the same network play, with a backend server behind it:
//   node tests/web/site_test.js PAGE_FOLDER BACKEND_BINARY OUT_DIR
// The page is served by scripts/web_serve.py over HTTPS (its own made certificate), opened by a
// name that is not localhost, with skirmish-backend behind /backend through a switch the test
// turns to answer, stall (take the connection, never answer) or refuse (the page's server then
// answers 502).
//
// 1. The server sends the game's code compressed (brotli, else gzip), and the page, over HTTPS
//    through a LAN name, is cross-origin isolated and starts.
// 2. Two fresh browser profiles against the one backend are two players; a reload signs each in
//    as itself (its settings stay in the browser with a backend server too).
// 3. A match whose coin grant meets a refusing backend: the grant is kept in the browser, home
//    shows the no-connection panel; a
//    stalled backend brings the panel back within the request's deadline; once the backend
//    answers again, Retry signs in and the match's coins arrive.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const net = require('net');
const os = require('os');
const path = require('path');
const {execFileSync, spawn} = require('child_process');
const {sleep, launch, tab, answerAsk, check, finish} = require('./driver');

const [folder, backendBin, outDir] = process.argv.slice(2);
if (!folder || !backendBin || !outDir) {
  console.error('usage: site_test.js PAGE_FOLDER BACKEND_BINARY OUT_DIR');
  process.exit(2);
}
fs.mkdirSync(outDir, {recursive: true});
const root = path.join(__dirname, '..', '..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skirmish-site-'));
const log = fs.createWriteStream(path.join(outDir, 'site-console.log'));
const children = [];

const freePort = () => new Promise(resolve => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const port = s.address().port;
    s.close(() => resolve(port));
  });
});
const reachable = async port => {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise(r => {
      const c = net.connect(port, '127.0.0.1', () => (c.end(), r(true)));
      c.on('error', () => r(false));
    });
    if (ok) return;
    await sleep(100);
  }
  throw new Error(`nothing listens on port ${port}`);
};
const start = (cmd, args, name) => {
  const child = spawn(cmd, args, {stdio: ['ignore', 'pipe', 'pipe']});
  const out = fs.createWriteStream(path.join(outDir, name + '.log'));
  child.stdout.pipe(out);
  child.stderr.pipe(out);
  children.push(child);
  return child;
};

// Between the page's server and the backend: passes requests on, or stalls them, or drops them.
let mode = 'pass';
function startSwitch(port, backendPort) {
  const stalled = [];
  const server = http.createServer((req, res) => {
    if (mode === 'stall') return stalled.push(res);
    if (mode === 'refuse') return req.socket.destroy();
    const up = http.request({host: '127.0.0.1', port: backendPort, path: req.url, method: req.method,
                             headers: req.headers}, answer => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    up.on('error', () => req.socket.destroy());
    req.pipe(up);
  });
  server.listen(port, '127.0.0.1');
  return {close: () => (stalled.forEach(r => r.socket && r.socket.destroy()), server.close())};
}

// What the server sends for one file, by the encodings the client takes.
const fetchHead = (port, file, encodings) => new Promise((resolve, reject) => {
  const req = https.get({host: '127.0.0.1', port, path: '/' + file, rejectUnauthorized: false,
                         headers: encodings ? {'Accept-Encoding': encodings} : {}}, res => {
    let bytes = 0;
    res.on('data', d => bytes += d.length);
    res.on('end', () => resolve({encoding: res.headers['content-encoding'] || '', bytes}));
  });
  req.on('error', reject);
});

async function main() {
  const [backendPort, switchPort, pagePort] = [await freePort(), await freePort(), await freePort()];
  start(backendBin, ['--listen', `127.0.0.1:${backendPort}`, '--db', path.join(work, 'backend.sqlite'),
                     '--seed', path.join(root, 'content', 'backend'), '--min-match-seconds', '0'], 'backend');
  const sw = startSwitch(switchPort, backendPort);
  const certs = path.join(work, 'cert');
  start('python3', [path.join(root, 'scripts', 'web_serve.py'), folder, String(pagePort), '127.0.0.1',
                    '--backend', `http://127.0.0.1:${switchPort}`, '--https', certs], 'page-server');
  await reachable(backendPort);
  await reachable(pagePort);
  // The browser trusts the made certificate by its key, as a phone's player accepts it once.
  const spki = execFileSync('sh', ['-c', `openssl x509 -in "${certs}/cert.pem" -pubkey -noout | ` +
      'openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64']).toString().trim();
  const name = 'skirmish.test';
  const origin = `https://${name}:${pagePort}`;
  const browserArgs = [`--host-resolver-rules=MAP ${name} 127.0.0.1`, `--ignore-certificate-errors-spki-list=${spki}`];
  // The autopilot fights the match, so that it earns coins to grant.
  const query = `?windowed&autopilot&seed=7&match-time=20&backend-url=${encodeURIComponent(origin + '/backend')}`;

  // 1. Compressed, and served as a secure site through a name that is not localhost.
  const plain = await fetchHead(pagePort, 'index.wasm', '');
  const br = await fetchHead(pagePort, 'index.wasm', 'gzip, deflate, br');
  const gz = await fetchHead(pagePort, 'index.wasm', 'gzip');
  check(br.encoding === 'br' && gz.encoding === 'gzip' && plain.encoding === '',
        'the game\'s code goes out compressed as the browser takes it',
        `br ${br.bytes}, gzip ${gz.bytes}, plain ${plain.bytes} bytes`);

  const alpha = await launch(browserArgs), bravo = await launch(browserArgs);
  try {
    const a = await tab(alpha, log);
    let wasmEncoding = '';
    a.page.on('response', r => { if (r.url().endsWith('/index.wasm')) wasmEncoding = r.headers()['content-encoding']; });
    await a.page.goto(origin + '/' + query);
    let s = await a.waitFor('the first frame over HTTPS', s => s.firstFrame, 60);
    const isolated = await a.page.evaluate(() => self.crossOriginIsolated);
    check(isolated && wasmEncoding === 'br', 'over HTTPS through a LAN name the page is isolated and starts',
          `isolated ${isolated}, code sent as ${wasmEncoding}`);
    const dataBytes = fs.statSync(path.join(folder, 'index.data')).size;
    check(s.downloaded > dataBytes, 'the loading bar counted the game\'s code as well as its content',
          `${s.downloaded} bytes counted, content alone ${dataBytes}`);

    // 2. Two profiles, two players.
    await a.tap('InputName');
    await answerAsk(a.page, 'Alpha' + Date.now() % 10000);
    await a.tap('BtnCreate');
    s = await a.waitFor('the first player at home', s => s.state && s.state.home, 30);
    const alphaName = s.state.name;
    const b = await tab(bravo, log);
    // This one goes full screen on the first touch, which is the name field's.
    await b.page.goto(origin + '/' + query.replace('windowed&', ''));
    s = await b.waitFor('the second browser\'s first screen', s => (s.state && s.state.home) || b.showing(s, 'InputName'), 60);
    check(!(s.state && s.state.home), 'a second fresh browser is not signed in as the first one\'s player',
          s.state && s.state.home ? 'signed in as ' + s.state.name : 'asked for a name');
    await b.tap('InputName');
    await answerAsk(b.page, 'Bravo' + Date.now() % 10000);
    const full = await b.page.evaluate(() => !!document.fullscreenElement);
    check(full, 'the first touch, on the name field, leaves the page full screen once the name is typed');
    await b.tap('BtnCreate');
    s = await b.waitFor('the second player at home', s => s.state && s.state.home, 30);
    const bravoName = s.state.name;
    // The second browser is a phone of 3 device pixels per CSS pixel: the default quality draws
    // 1.5 of them.
    await b.page.setViewport({width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 3});
    await b.page.goto(origin + '/' + query);
    s = await b.waitFor('the second player after a reload', s => s.state && s.state.home, 60);
    check(bravoName !== alphaName && s.state.name === bravoName,
          'two browsers are two players, each signed in again as itself after a reload', `${alphaName}, ${bravoName}`);
    const canvas = await b.page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
    check(canvas[0] === Math.floor(844 * 1.5) || canvas[0] === Math.round(844 * 1.5),
          'on a screen of 3 device pixels per CSS pixel the page draws 1.5', canvas.join('x'));

    // 3. The grant meets a refusing backend; a stall; then Retry brings the coins.
    await a.page.bringToFront();
    s = await a.waitFor('the home screen', s => s.state && s.state.home, 10);
    // A new player's first hero, then the daily reward (which may come a moment later).
    await a.tap('SelectHeroFirstTimePanel/Hero0');
    await a.tap('SelectHeroFirstTimePanel/BtnOk');
    for (const until = Date.now() + 5000; Date.now() < until; await sleep(100))
      if (a.showing(await a.state(), 'CompletePanel/BtnOk')) {
        await a.tap('CompletePanel/BtnOk');
        break;
      }
    const startCoins = (await a.state()).state.coins;
    await a.tap('BattleBtn');
    await a.tap('GameModesPanel/CompetitiveBtn');
    await a.waitFor('the arena', s => s.state && s.state.scene === 1 && s.state.fighters >= 10, 60);
    await sleep(2000);
    mode = 'refuse';
    await a.waitFor('the end of the match', s => s.state && s.state.ended, 60);
    await a.tap('Collect');
    // The grant is tried a few times, then kept in the browser's storage to be sent later.
    const keptGrants = () => a.page.evaluate(() => {
      try { return new TextDecoder().decode(FS.readFile('/persist/data/backend-pending-grants.json')); }
      catch (e) { return ''; }
    });
    let kept = '';
    for (const until = Date.now() + 30000; !/"amount"/.test(kept) && Date.now() < until; await sleep(200)) kept = await keptGrants();
    check(/"amount"/.test(kept), 'the match\'s coins the backend did not take are kept in the browser', kept);
    await a.tap('goHomeButton');
    const refusedAt = Date.now();
    await a.waitFor('the no-connection panel', s => a.showing(s, 'BtnRetry'), 60);
    check(true, 'a proxy\'s 502 shows the no-connection panel', ((Date.now() - refusedAt) / 1000).toFixed(1) + ' s');
    mode = 'stall';
    await a.tap('BtnRetry');
    const stalledAt = Date.now();
    await a.waitFor('the retry to start', s => !a.showing(s, 'BtnRetry'), 10);
    await a.waitFor('the no-connection panel after a stall', s => a.showing(s, 'BtnRetry'), 40);
    const stalledFor = (Date.now() - stalledAt) / 1000;
    check(stalledFor < 20, 'a stalled backend brings the no-connection panel back within the deadline',
          stalledFor.toFixed(1) + ' s');
    mode = 'pass';
    await a.tap('BtnRetry');
    s = await a.waitFor('the coins of the match', s => s.state && s.state.home && s.state.coins > startCoins, 60);
    check(s.state.coins > startCoins, 'after Retry the match\'s coins arrive', `${startCoins} -> ${s.state.coins}`);
  } finally {
    await alpha.close();
    await bravo.close();
    sw.close();
  }
}

main().catch(e => check(false, 'the run went through', e.message)).then(() => {
  for (const c of children) c.kill();
  fs.rmSync(work, {recursive: true, force: true});
  finish('web site');
});
