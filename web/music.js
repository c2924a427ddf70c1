// The show's music on Web Audio. music.mp3 (the module rendered at build time) is fetched by the
// page's loader (load()) and decoded after the click that lets the page play sound; the sound
// layer's calls (src/fsound_web.cpp) start and stop it, and the show clock reads position(): the
// song's time as heard, so the picture follows the music. Without audio (no file, no decoder, no
// output) prepare() gives the reason, the page says so and the show plays on the wall clock. The
// decoded song is kept when the output is released, so playing again needs no second decoding.
var ShowMusic = (function () {
  'use strict';
  var RATE = 44100;   // the rate the music was rendered at; the context mixes at it too
  var LEAD = 0.05;    // seconds from asking for the start to the first sample being mixed
  var RESUME_WAIT = 2000; // ms to wait for the browser to let the context run
  var TAP_SIZE = 8192; // samples the test tap keeps (about 0.19 s)

  var bytes = Promise.reject(new Error('the music was not loaded'));
  bytes.catch(function () {});
  var ctx = null, buffer = null, source = null, tap = null;
  var startAt = 0, offset = 0, ended = false, clockName = '';

  function fail(reason) {
    console.log('kaleidra: no music (' + reason + '); the show plays on the wall clock');
    if (ctx)
      ctx.close().catch(function () {});
    ctx = null;
    return reason;
  }

  // The context's time of the sample being heard now: the output timestamp where the browser
  // gives one, else the mixing clock less the latencies it reports. Carried forward from the
  // timestamp it never passes what has been mixed, which a stalled output would make it do.
  function heardTime() {
    var ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (ts && ts.performanceTime > 0 && ts.contextTime > 0) {
      clockName = 'output timestamp';
      return Math.min(ctx.currentTime, ts.contextTime + (performance.now() - ts.performanceTime) / 1000);
    }
    clockName = 'current time less latency';
    return ctx.currentTime - (ctx.outputLatency || 0) - (ctx.baseLatency || 0);
  }

  return {
    // The song's bytes: a promise of an ArrayBuffer (rejected with the reason when it failed).
    load: function (promise) {
      bytes = promise;
      bytes.catch(function () {});
    },
    // Called from the click: the context has to be made (or resumed) inside it. Resolves with ''
    // when the music is ready, else with the reason it was given up.
    prepare: async function () {
      try {
        this.close();
        ctx = new AudioContext({ sampleRate: RATE });
        if (ctx.state !== 'running') {
          var resumed = ctx.resume().then(function () { return true; });
          var late = new Promise(function (done) { setTimeout(done, RESUME_WAIT, false); });
          if (!(await Promise.race([resumed, late])))
            return fail('the browser did not start the audio output');
        }
        if (!buffer) {
          var data = await bytes;
          try {
            buffer = await ctx.decodeAudioData(data.slice(0));
          } catch (e) {
            return fail('music.mp3 is not audio this browser can decode');
          }
        }
        return '';
      } catch (e) {
        return fail(e && e.message ? e.message : String(e));
      }
    },
    ready: function () { return buffer !== null && ctx !== null && ctx.state === 'running'; },
    // Starts the song `seconds` in, LEAD from now; `withTap` keeps the last samples for tests.
    play: function (seconds, withTap) {
      if (!this.ready())
        return false;
      this.stop();
      source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      if (withTap) {
        tap = ctx.createAnalyser();
        tap.fftSize = TAP_SIZE;
        source.connect(tap);
      }
      ended = false;
      source.onended = function () { ended = true; };
      offset = Math.max(0, seconds);
      startAt = ctx.currentTime + LEAD;
      source.start(startAt, offset);
      console.log('kaleidra: music playing from ' + offset.toFixed(3) + ' s');
      return true;
    },
    playing: function () { return source !== null && !ended && ctx !== null && ctx.state === 'running'; },
    stop: function () {
      if (source) {
        source.onended = null;
        try { source.stop(); } catch (e) { /* never started */ }
        source.disconnect();
      }
      source = null;
      tap = null;
    },
    // Releases the output device; the page cannot play sound again without another click.
    close: function () {
      this.stop();
      if (ctx)
        ctx.close().catch(function () {});
      ctx = null;
    },
    // Seconds of the song heard now (negative before its first sample); NaN when there is no
    // running audio clock. It keeps running past the song's end, as the context does.
    position: function () {
      if (source === null || ctx === null || ctx.state !== 'running')
        return NaN;
      return heardTime() - startAt + offset;
    },
    // For tests: sends the show clock and the music's as the page read them (with what probe()
    // finds) to the page's server as a GET, which its log keeps.
    report: function (show, music, wall, onMusic) {
      var q = new URLSearchParams({ show: show, music: music, wall: wall, onmusic: onMusic });
      var p = this.probe() || {};
      for (var k in p)
        q.set(k, p[k]);
      fetch('clock-report?' + q.toString()).catch(function () {});
      // ?escape=1: then Escape, as a person would press it, and the music's state once the show
      // has ended (index.html sends that).
      if (new URLSearchParams(location.search).get('escape') === '1')
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' }));
    },
    // The music's state, for tests: whether it still plays and the audio context's state
    // ('closed' once the output is released).
    status: function () {
      return { playing: this.playing(), context: ctx ? ctx.state : 'closed' };
    },
    // For tests: the mixing clock's own reading of the song's time (no latency correction), and
    // where the tap's last samples are found in the song, in seconds from where the mixing clock
    // says they are (lag) with their normalised correlation and level.
    probe: function () {
      if (!source || !ctx)
        return null;
      var mixed = ctx.currentTime - startAt + offset;
      var r = { mixed: mixed, latency: (ctx.outputLatency || 0) + (ctx.baseLatency || 0), clock: clockName,
                length: buffer.length / buffer.sampleRate, lag: NaN, correlation: NaN, level: NaN };
      if (!tap)
        return r;
      var got = new Float32Array(TAP_SIZE);
      tap.getFloatTimeDomainData(got);
      var left = buffer.getChannelData(0), right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
      var end = Math.round(mixed * buffer.sampleRate), search = TAP_SIZE / 4;
      var energy = 0;
      for (var i = 0; i < TAP_SIZE; ++i)
        energy += got[i] * got[i];
      r.level = Math.sqrt(energy / TAP_SIZE);
      var best = -2, bestLag = 0;
      for (var lag = -search; lag <= search; ++lag) {
        var from = end - TAP_SIZE + lag;
        if (from < 0 || from + TAP_SIZE > buffer.length)
          continue;
        var dot = 0, own = 0;
        for (var k = 0; k < TAP_SIZE; ++k) {
          var v = 0.5 * (left[from + k] + right[from + k]); // the tap mixes the channels to mono
          dot += v * got[k];
          own += v * v;
        }
        var c = own > 0 && energy > 0 ? dot / Math.sqrt(own * energy) : 0;
        if (c > best) {
          best = c;
          bestLag = lag;
        }
      }
      r.lag = bestLag / buffer.sampleRate;
      r.correlation = best;
      return r;
    }
  };
})();
