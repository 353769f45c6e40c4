// The hub's panel in a browser: one WebSocket at /ws, the radio's state pushed to it, commands
// sent as the operator works the controls. No polling: everything shown comes from the hub.
'use strict';

(() => {
  const HOLD_MS = 300;        // a press shorter than this never keys
  const HEARTBEAT_MS = 250;   // ptt-hold while keyed; the hub unkeys after 1 s without a word
  const ANNOUNCE_MS = 300;    // a frequency is announced once it has stopped changing this long
  const RETRY_FIRST_MS = 500;
  const RETRY_LONGEST_MS = 10000;
  const WHEEL_NOTCH = 100;    // pixels of wheel travel that make one step: a mouse's notch

  const $ = (id) => document.getElementById(id);
  const el = {
    model: $('model'), link: $('link'), trouble: $('trouble'),
    freq: $('freq'), digits: $('freq-digits'), txrx: $('txrx'),
    meter: $('meter'), meterLabel: $('meter-label'), meterText: $('meter-text'),
    form: $('tune-form'), entry: $('entry'), step: $('step'),
    bands: $('bands'), modes: $('modes'), modeNote: $('mode-note'),
    vfoA: $('vfo-a'), vfoB: $('vfo-b'), split: $('split'), lock: $('lock'), vfoOther: $('vfo-other'),
    clarBox: $('clar-box'), clar: $('clar'), clarHz: $('clar-hz'),
    fmBox: $('fm-box'), shiftBox: $('shift-box'), shift: $('shift'),
    offsetBox: $('offset-box'), offset: $('offset'),
    toneModeBox: $('tone-mode-box'), toneMode: $('tone-mode'),
    toneBox: $('tone-box'), tone: $('tone'), dcsBox: $('dcs-box'), dcs: $('dcs'),
    ptt: $('ptt'), outcome: $('outcome'), announce: $('announce'),
  };

  // ---- what is remembered between visits (nothing breaks when storage is refused)
  const store = {
    get(key) { try { return window.localStorage.getItem('catdeck.' + key); } catch (e) { return null; } },
    set(key, value) { try { window.localStorage.setItem('catdeck.' + key, String(value)); } catch (e) { /* refused */ } },
  };

  // ---- numbers as the operator reads and types them
  function pad(n, width) { return String(n).padStart(width, '0'); }

  // 7100000 -> "7.100.00": MHz, kHz, then tens of Hz, as the radio shows it.
  function dialText(hz) {
    const tens = Math.round(hz / 10);
    return `${Math.floor(tens / 100000)}.${pad(Math.floor(tens / 100) % 1000, 3)}.${pad(tens % 100, 2)}`;
  }

  // 7100000 -> "7.100 MHz", 14074150 -> "14.07415 MHz": for screen readers.
  function spokenText(hz) {
    let text = (hz / 1e6).toFixed(5);
    while (text.endsWith('0') && text.length - text.indexOf('.') > 4) text = text.slice(0, -1);
    return text + ' MHz';
  }

  // What the operator typed, in Hz rounded to the radio's 10 Hz: a number below 1000 is MHz,
  // below 1000000 kHz, else Hz; a unit (MHz, kHz, Hz) says so outright; a comma is a decimal
  // point; "14.074.00" (the display's own form) is MHz. Null for anything else.
  function parseEntry(text) {
    let t = text.trim().toLowerCase().replace(/\s+/g, '').replace(/,/g, '.');
    const dots = t.split('.');
    if (dots.length > 2) t = dots[0] + '.' + dots.slice(1).join('');
    const m = /^(\d+(?:\.\d*)?|\.\d+)(mhz|khz|hz|m|k)?$/.exec(t);
    if (!m) return null;
    const value = Number(m[1]);
    let scale;
    if (m[2] === 'mhz' || m[2] === 'm' || dots.length > 2) scale = 1e6;
    else if (m[2] === 'khz' || m[2] === 'k') scale = 1e3;
    else if (m[2] === 'hz') scale = 1;
    else scale = value < 1000 ? 1e6 : value < 1e6 ? 1e3 : 1;
    const hz = Math.round(value * scale / 10) * 10;
    return Number.isFinite(hz) && hz > 0 && hz <= 4294967290 ? hz : null;
  }

  function stepText(hz) { return hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`; }

  function sMeterText(v) { return v <= 9 ? `S${v}` : `S9+${(v - 9) * 10}`; }

  // ---- the connection
  let socket = null;
  let hello = null;
  let retryMs = 0;
  let retryTimer = 0;
  const radio = {};
  let nextId = 1;
  const pending = new Map();  // id -> {what, kind}

  function send(message) {
    if (!socket || socket.readyState !== WebSocket.OPEN || !hello) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

  // Sends a command that expects an outcome; `what` names it in a failure's message.
  function command(message, what, kind) {
    const id = nextId++;
    message.id = id;
    if (!send(message)) {
      say(`${what}: not sent, the hub is not connected.`);
      return 0;
    }
    pending.set(id, { what, kind: kind || '' });
    return id;
  }

  function connect() {
    retryTimer = 0;
    const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws';
    let ws;
    try {
      ws = new WebSocket(url);
    } catch (e) {
      lost();
      return;
    }
    socket = ws;
    ws.addEventListener('message', (event) => {
      if (ws !== socket) return;
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      if (message && typeof message === 'object') receive(message);
    });
    ws.addEventListener('close', () => {
      if (ws !== socket) return;
      socket = null;
      lost();
    });
  }

  // The socket is gone (or never came): whatever was held is let go, and another try is made
  // after a wait that grows with each failure.
  function lost() {
    pttRelease(false);
    hello = null;
    pending.clear();
    tuning.inFlight = 0;
    tuning.wanted = null;
    document.body.classList.add('offline');
    retryMs = retryMs ? Math.min(retryMs * 2, RETRY_LONGEST_MS) : RETRY_FIRST_MS;
    const wait = Math.round(retryMs * (0.75 + Math.random() * 0.5));
    // The same words on every try: a screen reader says them once, not at each try.
    el.link.textContent = 'Disconnected from the hub. Trying to reconnect…';
    clearTimeout(retryTimer);
    retryTimer = setTimeout(connect, wait);
    render({});
  }

  function receive(message) {
    switch (message.type) {
      case 'hello':
        hello = message;
        retryMs = 0;
        document.body.classList.remove('offline');
        el.link.textContent = 'Connected to the hub.';
        setUp();
        break;
      case 'state': {
        const changed = message.radio || {};
        const before = { hz: radio.hz, transmitting: radio.transmitting };
        if (message.full) for (const key of Object.keys(radio)) delete radio[key];
        Object.assign(radio, changed);
        render(changed);
        if (!message.full) announceChanges(before, changed);
        break;
      }
      case 'done':
      case 'failed':
        finished(message);
        break;
      case 'error':
        say(`The hub refused a message: ${message.message || 'no reason given'}.`);
        break;
      default:
        break;
    }
  }

  function finished(message) {
    const command = pending.get(message.id);
    if (!command) return;
    pending.delete(message.id);
    if (message.type === 'failed') say(`${command.what}: ${message.message || 'not done'}.`);
    if (command.kind === 'tune') tuneFinished(message.id, message.type === 'done');
    if (command.kind === 'ptt-on' && message.type === 'failed') pttRelease(false);
  }

  function say(text) { el.outcome.textContent = text; }

  // ---- building the controls the model has
  function button(text, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.setAttribute('aria-pressed', 'false');
    b.addEventListener('click', onClick);
    return b;
  }

  function fillSelect(select, values, label, chosen) {
    select.replaceChildren(...values.map((v) => {
      const option = document.createElement('option');
      option.value = String(v);
      option.textContent = label(v);
      return option;
    }));
    if (chosen !== null && chosen !== undefined) select.value = String(chosen);
  }

  function setUp() {
    el.model.textContent = hello.model || 'catdeck';
    document.title = `${hello.model || 'Radio'} – catdeck`;
    el.bands.replaceChildren(...(hello.bands || []).map((band) => {
      const b = button(band.name, () => tuneBand(band));
      b.dataset.low = band.lowHz;
      b.dataset.high = band.highHz;
      b.setAttribute('aria-label', `${band.name} band`);
      return b;
    }));
    el.modes.replaceChildren(...(hello.modes || []).map((mode) => {
      const b = button(mode, () => command({ cmd: 'mode', mode }, `Mode ${mode}`));
      b.dataset.mode = mode;
      return b;
    }));
    const steps = hello.steps && hello.steps.length ? hello.steps : [10, 100, 1000, 10000, 100000];
    const remembered = Number(store.get('step'));
    fillSelect(el.step, steps, stepText, steps.includes(remembered) ? remembered : steps.includes(100) ? 100 : steps[0]);
    fillSelect(el.tone, hello.tones || [], (t) => Number(t).toFixed(1), null);
    fillSelect(el.dcs, hello.dcsCodes || [], (c) => pad(c, 3), null);
    // Only the tone modes this radio takes.
    if (Array.isArray(hello.toneModes))
      for (const option of el.toneMode.options) option.hidden = !hello.toneModes.includes(option.value);
  }

  // ---- showing the radio
  let announceTimer = 0;

  function shownHz() { return tuning.wanted !== null ? tuning.wanted : radio.hz; }

  function showFrequency() {
    const hz = shownHz();
    const known = typeof hz === 'number';
    el.digits.textContent = known ? dialText(hz) : '--.---.--';
    el.freq.setAttribute('aria-valuetext', known ? spokenText(hz) : 'unknown');
    if (known) el.freq.setAttribute('aria-valuenow', String(hz));
    else el.freq.removeAttribute('aria-valuenow');
  }

  function pressed(b, on) { b.setAttribute('aria-pressed', on ? 'true' : 'false'); }

  function has(key) { return Object.prototype.hasOwnProperty.call(radio, key); }

  function setIfIdle(control, value) {
    if (document.activeElement !== control && value !== null && value !== undefined) control.value = String(value);
  }

  function render() {
    const online = !!hello;
    showFrequency();
    el.freq.classList.toggle('stale', !online);

    let trouble = '';
    if (!online) trouble = '';
    else if (radio.portGone) trouble = 'the radio\'s port is gone';
    else if (radio.noAnswer) trouble = 'no answer from the radio';
    el.trouble.textContent = trouble;
    el.trouble.hidden = !trouble;

    const tx = online && radio.transmitting === true;
    document.body.classList.toggle('transmitting', tx);
    el.txrx.className = tx ? 'tx' : 'rx';
    el.txrx.textContent = tx ? (radio.keyedBy ? `TX – keyed by ${radio.keyedBy}` : 'TX') : online && radio.transmitting === false ? 'RX' : 'RX?';
    const value = tx ? radio.power : radio.sMeter;
    el.meterLabel.textContent = tx ? 'Power' : 'S-meter';
    el.meter.value = typeof value === 'number' ? value : 0;
    el.meterText.textContent = typeof value !== 'number' ? '–' : tx ? `${value} of 15` : sMeterText(value);

    const hz = radio.hz;
    for (const b of el.bands.children) {
      const inside = typeof hz === 'number' && hz >= Number(b.dataset.low) && hz <= Number(b.dataset.high);
      pressed(b, inside);
      if (inside) store.set('band.' + b.textContent, hz);
    }
    for (const b of el.modes.children) pressed(b, radio.mode === b.dataset.mode);
    el.modeNote.textContent = radio.narrow === true ? 'Narrow filter on.' : '';
    pressed(el.vfoA, radio.vfo === 'A');
    pressed(el.vfoB, radio.vfo === 'B');
    pressed(el.split, radio.split === true);
    pressed(el.lock, radio.locked === true);
    const other = radio.vfo === 'A' ? ['B', radio.vfoB] : radio.vfo === 'B' ? ['A', radio.vfoA] : null;
    el.vfoOther.textContent = other && other[1] && typeof other[1].hz === 'number'
      ? `VFO ${other[0]}: ${dialText(other[1].hz)} MHz${other[1].mode ? ' ' + other[1].mode : ''}` : '';

    // What later radios' states carry: shown only when the state has it.
    el.clarBox.hidden = !has('clarifier');
    pressed(el.clar, radio.clarifier === true);
    setIfIdle(el.clarHz, radio.clarifierHz);
    const fm = typeof radio.mode === 'string' && radio.mode.startsWith('FM');
    el.shiftBox.hidden = !has('shift');
    el.offsetBox.hidden = !has('offsetHz');
    el.toneModeBox.hidden = !has('toneMode');
    const toneMode = radio.toneMode || 'off';
    el.toneBox.hidden = !has('toneHz') || !['enc', 'encdec', 'dec'].includes(toneMode);
    el.dcsBox.hidden = !has('dcsCode') || !toneMode.startsWith('dcs');
    el.fmBox.hidden = !fm || (el.shiftBox.hidden && el.offsetBox.hidden && el.toneModeBox.hidden);
    setIfIdle(el.shift, radio.shift);
    setIfIdle(el.offset, typeof radio.offsetHz === 'number' ? radio.offsetHz / 1000 : null);
    setIfIdle(el.toneMode, radio.toneMode);
    setIfIdle(el.tone, typeof radio.toneHz === 'number' ? Number(radio.toneHz).toFixed(1) : null);
    setIfIdle(el.dcs, radio.dcsCode);

    el.ptt.classList.toggle('keyed', ptt.keyed);
  }

  // Frequency and TX changes, told politely; a frequency once it has settled, so that turning
  // the dial does not read out every step.
  function announceChanges(before, changed) {
    if ('transmitting' in changed && changed.transmitting !== before.transmitting && typeof changed.transmitting === 'boolean') {
      clearTimeout(announceTimer);
      announceTimer = 0;
      tell(changed.transmitting ? 'Transmitting' : 'Receiving');
    }
    if ('hz' in changed && changed.hz !== before.hz && typeof changed.hz === 'number') {
      clearTimeout(announceTimer);
      announceTimer = setTimeout(() => {
        announceTimer = 0;
        if (typeof radio.hz === 'number') tell(`Frequency ${spokenText(radio.hz)}`);
      }, ANNOUNCE_MS);
    }
  }

  function tell(text) {
    el.announce.textContent = text;
  }

  // ---- tuning: one tune on its way at a time; steps taken meanwhile go as one when it is done
  const tuning = { inFlight: 0, wanted: null, sent: null };

  function tuneTo(hz) {
    if (!hello) { say('Not tuned: the hub is not connected.'); return; }
    tuning.wanted = hz;
    showFrequency();
    if (!tuning.inFlight) sendTune();
  }

  function sendTune() {
    tuning.sent = tuning.wanted;
    tuning.inFlight = command({ cmd: 'tune', hz: tuning.wanted }, `Tune to ${spokenText(tuning.wanted)}`, 'tune');
    if (!tuning.inFlight) tuning.wanted = null;
  }

  function tuneFinished(id, ok) {
    if (id !== tuning.inFlight) return;
    tuning.inFlight = 0;
    if (ok && tuning.wanted !== tuning.sent) {
      sendTune();
    } else {
      tuning.wanted = null;
    }
    showFrequency();
  }

  function step() { return Number(el.step.value) || 100; }

  function stepBy(count) {
    const base = shownHz();
    if (typeof base !== 'number') return;
    const s = step();
    const next = count > 0 ? Math.floor(base / s) * s + count * s : Math.ceil(base / s) * s + count * s;
    if (next > 0) tuneTo(next);
  }

  function tuneBand(band) {
    const remembered = Number(store.get('band.' + band.name));
    tuneTo(remembered >= band.lowHz && remembered <= band.highHz ? remembered : band.lowHz);
  }

  el.form.addEventListener('submit', (event) => {
    event.preventDefault();
    const hz = parseEntry(el.entry.value);
    if (hz === null) {
      el.entry.setAttribute('aria-invalid', 'true');
      say(`"${el.entry.value}" is no frequency: type MHz (7.1), kHz (7100) or Hz (7100000).`);
      return;
    }
    el.entry.removeAttribute('aria-invalid');
    tuneTo(hz);
  });

  el.entry.addEventListener('input', () => el.entry.removeAttribute('aria-invalid'));
  el.step.addEventListener('change', () => store.set('step', el.step.value));

  el.freq.addEventListener('keydown', (event) => {
    const moves = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    stepBy(moves[event.key]);
  });

  let wheelTravel = 0;
  el.freq.addEventListener('wheel', (event) => {
    event.preventDefault();
    const scale = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 400 : 1;
    wheelTravel += event.deltaY * scale;
    const notches = Math.trunc(wheelTravel / WHEEL_NOTCH);
    if (!notches) return;
    wheelTravel -= notches * WHEEL_NOTCH;
    stepBy(-notches);  // wheel away from the operator (negative deltaY) tunes up
  }, { passive: false });

  el.vfoA.addEventListener('click', () => command({ cmd: 'vfo', vfo: 'A' }, 'VFO A'));
  el.vfoB.addEventListener('click', () => command({ cmd: 'vfo', vfo: 'B' }, 'VFO B'));
  el.split.addEventListener('click', () => command({ cmd: 'split', on: radio.split !== true }, 'Split'));
  el.lock.addEventListener('click', () => command({ cmd: 'lock', on: radio.locked !== true }, 'Lock'));
  el.clar.addEventListener('click', () => command({ cmd: 'clarifier', on: radio.clarifier !== true }, 'Clarifier'));
  el.clarHz.addEventListener('change', () => {
    const hz = Math.round(Number(el.clarHz.value) / 10) * 10;
    if (Number.isFinite(hz)) command({ cmd: 'clarifier-offset', hz }, 'Clarifier offset');
  });
  el.shift.addEventListener('change', () => command({ cmd: 'shift', shift: el.shift.value }, 'Shift'));
  el.offset.addEventListener('change', () => {
    const hz = Math.round(Number(el.offset.value) * 1000);
    if (Number.isFinite(hz) && hz >= 0) command({ cmd: 'offset', hz }, 'Offset');
  });
  el.toneMode.addEventListener('change', () => command({ cmd: 'tone-mode', mode: el.toneMode.value }, 'Tone'));
  el.tone.addEventListener('change', () => command({ cmd: 'tone', hz: Number(el.tone.value) }, 'CTCSS tone'));
  el.dcs.addEventListener('change', () => command({ cmd: 'dcs', code: Number(el.dcs.value) }, 'DCS code'));

  // ---- PTT that cannot stick: keyed only while held, and only once held a moment; anything
  // that could hide the release (the pointer cancelled, focus lost, the page hidden, the socket
  // gone) unkeys.
  const ptt = { pressing: false, keyed: false, holdTimer: 0, beat: 0, pointer: null };

  function pttPress() {
    if (ptt.pressing) return;
    ptt.pressing = true;
    el.ptt.classList.add('pressing');
    ptt.holdTimer = setTimeout(() => {
      ptt.holdTimer = 0;
      if (!ptt.pressing) return;
      if (!command({ cmd: 'ptt', on: true }, 'PTT', 'ptt-on')) return;
      ptt.keyed = true;
      ptt.beat = setInterval(() => send({ cmd: 'ptt-hold' }), HEARTBEAT_MS);
      render({});
    }, HOLD_MS);
  }

  // `tell`: say "PTT off" to the hub (not when the socket is already gone).
  function pttRelease(tell) {
    const wasKeyed = ptt.keyed;
    ptt.pressing = false;
    ptt.keyed = false;
    ptt.pointer = null;
    clearTimeout(ptt.holdTimer);
    clearInterval(ptt.beat);
    ptt.holdTimer = 0;
    ptt.beat = 0;
    el.ptt.classList.remove('pressing', 'keyed');
    if (wasKeyed && tell !== false) command({ cmd: 'ptt', on: false }, 'PTT off');
  }

  el.ptt.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (ptt.pressing) return;
    ptt.pointer = event.pointerId;
    try { el.ptt.setPointerCapture(event.pointerId); } catch (e) { /* released already */ }
    pttPress();
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    el.ptt.addEventListener(type, (event) => {
      if (ptt.pointer === event.pointerId) pttRelease();
    });
  }
  el.ptt.addEventListener('keydown', (event) => {
    if (event.key !== ' ' && event.key !== 'Spacebar') return;
    event.preventDefault();
    if (!event.repeat) pttPress();
  });
  el.ptt.addEventListener('keyup', (event) => {
    if (event.key !== ' ' && event.key !== 'Spacebar') return;
    event.preventDefault();
    if (ptt.pointer === null) pttRelease();
  });
  el.ptt.addEventListener('blur', () => pttRelease());
  el.ptt.addEventListener('contextmenu', (event) => event.preventDefault());
  window.addEventListener('blur', () => pttRelease());
  window.addEventListener('pagehide', () => pttRelease());
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      pttRelease();
    } else if (!socket && retryTimer) {
      clearTimeout(retryTimer);
      connect();
    }
  });

  connect();
})();
