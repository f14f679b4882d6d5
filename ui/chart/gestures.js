// The chart canvas's gestures: the wheel zooms about the pointer (a sideways touchpad swipe
// pans), a mouse drag or a horizontal one-finger swipe pans, two fingers pinch. Each event
// proposes the next window through the model's arithmetic; the page keeps the window and draws.
import { panFrom, zoomAbout, wheelFactor, pinchView } from './model.js';

const TOUCH_SLOP = 6;

const distance = (a, b) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);

// `chart` reads and moves the page's window: { bars() → how many bars, view() → { start, count },
// setView(next) }. Nothing happens while there are no bars.
export function wireGestures(canvas, chart) {
  let drag = null;
  let pinch = null;
  let swipe = null;

  const canvasFraction = (clientX) => {
    const rect = canvas.getBoundingClientRect();
    return rect.width > 0 ? (clientX - rect.left) / rect.width : 1;
  };
  const canvasWidth = () => canvas.getBoundingClientRect().width;

  function onWheel(e) {
    e.preventDefault();
    const n = chart.bars();
    if (!n) return;
    const view = chart.view();
    if (Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      // A sideways swipe on a touchpad pans, like a drag in the other direction.
      chart.setView(panFrom(view.start, -e.deltaX, canvasWidth(), view, n));
      return;
    }
    chart.setView(zoomAbout(view, n, canvasFraction(e.clientX), wheelFactor(e.deltaY)));
  }

  function onDragMove(e) {
    chart.setView(panFrom(drag.start, e.clientX - drag.x, drag.width, chart.view(), chart.bars()));
  }

  function onDragEnd() {
    drag = null;
    window.removeEventListener('mousemove', onDragMove);
    window.removeEventListener('mouseup', onDragEnd);
  }

  function onMouseDown(e) {
    if (e.button !== 0 || !chart.bars()) return;
    e.preventDefault();
    drag = { x: e.clientX, start: chart.view().start, width: canvasWidth() };
    window.addEventListener('mousemove', onDragMove);
    window.addEventListener('mouseup', onDragEnd);
  }

  function startPinch(a, b) {
    const view = chart.view();
    const f = Math.min(1, Math.max(0, canvasFraction((a.clientX + b.clientX) / 2)));
    pinch = { distance: distance(a, b), f, anchor: view.start + f * view.count, count: view.count };
    swipe = null;
  }

  const startSwipe = (t, dir = null) => {
    swipe = { x: t.clientX, y: t.clientY, start: chart.view().start, width: canvasWidth(), dir };
  };

  function onTouchStart(e) {
    if (!chart.bars()) return;
    if (e.touches.length >= 2) {
      e.preventDefault();
      startPinch(e.touches[0], e.touches[1]);
    } else if (e.touches.length === 1) {
      startSwipe(e.touches[0]);
    }
  }

  function onTouchMove(e) {
    if (pinch && e.touches.length >= 2) {
      e.preventDefault();
      chart.setView(pinchView(pinch, distance(e.touches[0], e.touches[1]), chart.bars()));
      return;
    }
    if (!swipe || e.touches.length !== 1) return;
    const t = e.touches[0];
    const dx = t.clientX - swipe.x;
    const dy = t.clientY - swipe.y;
    if (!swipe.dir && (Math.abs(dx) >= TOUCH_SLOP || Math.abs(dy) >= TOUCH_SLOP)) {
      swipe.dir = Math.abs(dx) > Math.abs(dy) ? 'h' : 'v';
    }
    if (swipe.dir !== 'h') return;  // vertical swipes scroll the page
    e.preventDefault();
    chart.setView(panFrom(swipe.start, dx, swipe.width, chart.view(), chart.bars()));
  }

  function onTouchEnd(e) {
    if (e.touches.length === 0) {
      pinch = null;
      swipe = null;
    } else if (e.touches.length === 1 && pinch) {
      pinch = null;
      startSwipe(e.touches[0], 'h');
    }
  }

  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('mousedown', onMouseDown);
  canvas.addEventListener('touchstart', onTouchStart, { passive: false });
  canvas.addEventListener('touchmove', onTouchMove, { passive: false });
  canvas.addEventListener('touchend', onTouchEnd);
  canvas.addEventListener('touchcancel', onTouchEnd);
}
