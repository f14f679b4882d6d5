// K-line page rendering in Chromium against the market simulator: the full redraw of 250 daily
// bars (chart with moving averages and volume, indicator strip, info bar, chip panel), and a
// 5-second replay of drags and wheel zooms dispatched several times per frame.
//
//   node bench/kline_render.mjs [redraws]     (needs build/kitefin and npm ci in tests/e2e)
import { startServe, launchBrowser, newPage, openFrame } from '../tests/e2e/harness.mjs';
import { demoConfig } from '../tools/simulator/demo_config.mjs';
import { startSimulator } from '../tools/simulator/process.mjs';

const redraws = Number(process.argv[2] ?? 200);
const { origin: sim, child: simulator } = await startSimulator();
const server = await startServe({ config: demoConfig(sim) });
const browser = await launchBrowser();
const page = await newPage(browser);
// Every animation-frame callback the page registers is timed; the replay drives its own
// frames through the untouched function.
await page.addInitScript(() => {
  const raf = window.requestAnimationFrame.bind(window);
  window.__raf = raf;
  window.__frames = [];
  window.requestAnimationFrame = (cb) => raf((t) => {
    const start = performance.now();
    cb(t);
    window.__frames.push(performance.now() - start);
  });
});
await openFrame(page, server);
await page.evaluate(async () => {
  const { run } = await import('/registry.js');
  await run('showKline', 'sh600519', '贵州茅台');
});

// Main-thread CPU time of the renderer, so the figures mean something on a busy machine too.
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
const cpuSeconds = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime')?.value ?? NaN;

await page.evaluate(async () => {
  const kline = await import('/pages/kline.js');
  const canvas = document.getElementById('klineCanvas');
  while (kline.chartState().count < kline.chartState().bars) {
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: 100, clientX: canvas.getBoundingClientRect().right - 1, cancelable: true }));
  }
});
const cpuBefore = await cpuSeconds();
await page.evaluate(async (runs) => {
  const kline = await import('/pages/kline.js');
  const flushTargets = ['klineCanvas', 'chipCanvas'].map((id) => document.getElementById(id).getContext('2d'));
  for (let i = 0; i < runs; i++) {
    kline.redraw();
    for (const ctx of flushTargets) ctx.getImageData(0, 0, 1, 1);
  }
}, redraws);
const cpuPerRedraw = (await cpuSeconds() - cpuBefore) * 1000 / redraws;

const result = await page.evaluate(async (runs) => {
  const kline = await import('/pages/kline.js');
  const canvas = document.getElementById('klineCanvas');
  const chipCanvas = document.getElementById('chipCanvas');
  const rect = () => canvas.getBoundingClientRect();
  const wheel = (deltaY, f) => canvas.dispatchEvent(new WheelEvent('wheel',
    { deltaY, clientX: rect().left + f * rect().width, clientY: rect().top + 40, bubbles: true, cancelable: true }));
  const mouse = (type, x, target = window) => target.dispatchEvent(new MouseEvent(type,
    { clientX: rect().left + x, clientY: rect().top + 40, button: 0, bubbles: true, cancelable: true }));
  const frame = () => new Promise((done) => window.__raf(() => done()));

  while (kline.chartState().count < kline.chartState().bars) {
    wheel(100, 1);
    await frame();
  }
  const state = kline.chartState();
  const flush = () => {
    canvas.getContext('2d').getImageData(0, 0, 1, 1);
    chipCanvas.getContext('2d').getImageData(0, 0, 1, 1);
  };
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    kline.redraw();
    flush();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);

  // Replay from the usual 90-bar window: 5 s of frames, each with four events (drag steps, or
  // wheel notches at a moving cursor).
  while (kline.chartState().count > 90) {
    wheel(-100, 1);
    await frame();
  }
  await frame();
  window.__frames.length = 0;
  let events = 0;
  const end = performance.now() + 5000;
  let i = 0;
  let dragging = false;
  while (performance.now() < end) {
    const phase = Math.floor(i / 60) % 2;
    for (let k = 0; k < 4; k++, events++) {
      if (phase === 0) {
        if (!dragging) {
          mouse('mousedown', rect().width / 2, canvas);
          dragging = true;
        }
        mouse('mousemove', rect().width / 2 + Math.sin((i * 4 + k) / 20) * rect().width * 0.4);
      } else {
        if (dragging) {
          mouse('mouseup', 0);
          dragging = false;
        }
        wheel(((i >> 3) % 2 ? 100 : -100), ((i * 4 + k) % 50) / 50);
      }
    }
    i++;
    await frame();
  }
  if (dragging) mouse('mouseup', 0);
  await frame();
  await frame();
  const frames = [...window.__frames];
  return {
    bars: state.bars, count: state.count, median: times[Math.floor(times.length / 2)], p90: times[Math.floor(times.length * 0.9)],
    replayFrames: i, events, drawn: frames.length, longest: Math.max(...frames),
    drawMedian: frames.sort((a, b) => a - b)[Math.floor(frames.length / 2)],
  };
}, redraws);

console.log(`full redraw, ${result.count} of ${result.bars} daily bars with MA5/MA10, volume, indicator strip and chip panel: `
  + `median ${result.median.toFixed(2)} ms, p90 ${result.p90.toFixed(2)} ms over ${redraws} redraws; `
  + `renderer main-thread CPU ${cpuPerRedraw.toFixed(2)} ms per redraw`);
console.log(`5 s pan/zoom replay: ${result.events} events over ${result.replayFrames} frames, ${result.drawn} frames drawn, `
  + `draw per frame median ${result.drawMedian.toFixed(2)} ms, longest ${result.longest.toFixed(2)} ms`);

await browser.close();
await server.stop();
simulator.kill();
