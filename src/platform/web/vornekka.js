// What the browser's platform asks of the page, as an Emscripten --js-library: the
// music's <audio> element (played from a blob URL of the fetched bytes, so seeking
// works on any static server, Range requests or not), the error shown over the
// canvas, the page's state for tests and embedding pages, and full screen.
mergeInto(LibraryManager.library, {
  $vornekkaAudio: {
    elements: [null],  // handle -> {element, url, failed, refused}; 0 is no element

    // The first click or key after a refused play() starts what was refused.
    retryOnGesture: function () {
      if (this.listening) return;
      this.listening = true;
      var retry = function () {
        vornekkaAudio.elements.forEach(function (audio) {
          if (audio && audio.refused && audio.wanted) {
            audio.refused = false;
            vornekkaAudio.play(audio);
          }
        });
      };
      ['pointerdown', 'keydown', 'touchend'].forEach(function (type) {
        window.addEventListener(type, retry, true);
      });
    },

    play: function (audio) {
      var promise = audio.element.play();
      if (promise) {
        promise.catch(function (error) {
          if (error && error.name === 'NotAllowedError') {
            audio.refused = true;
            vornekkaAudio.retryOnGesture();
          } else if (!audio.element.error) {
            console.warn('The music does not play: ' + error);
          }
        });
      }
    },
  },

  vornekkaAudioOpen__deps: ['$vornekkaAudio'],
  vornekkaAudioOpen: function (bytes, length) {
    var blob = new Blob([HEAPU8.slice(bytes, bytes + length)], {type: 'audio/mpeg'});
    var audio = {element: new Audio(), url: URL.createObjectURL(blob), failed: false,
                 refused: false, wanted: false};
    audio.element.preload = 'auto';
    audio.element.addEventListener('error', function () {
      var error = audio.element.error;
      audio.failed = (error && error.message) || 'it does not decode';
    });
    audio.element.src = audio.url;
    vornekkaAudio.elements.push(audio);
    // For the page's tests: what the element does, beside what the clock says.
    Module.vornekkaAudioElements = vornekkaAudio.elements;
    return vornekkaAudio.elements.length - 1;
  },

  vornekkaAudioPlay__deps: ['$vornekkaAudio'],
  vornekkaAudioPlay: function (handle) {
    var audio = vornekkaAudio.elements[handle];
    if (!audio) return;
    audio.wanted = true;
    vornekkaAudio.play(audio);
  },

  vornekkaAudioPause__deps: ['$vornekkaAudio'],
  vornekkaAudioPause: function (handle) {
    var audio = vornekkaAudio.elements[handle];
    if (!audio) return;
    audio.wanted = false;
    audio.element.pause();
  },

  vornekkaAudioSeek__deps: ['$vornekkaAudio'],
  vornekkaAudioSeek: function (handle, ms) {
    var audio = vornekkaAudio.elements[handle];
    if (audio) audio.element.currentTime = ms / 1000;
  },

  // The play position in milliseconds while the element really plays; -1 while it
  // waits (starting, seeking, buffering, paused by the browser), -2 once the track has
  // ended, -3 when it cannot be played at all.
  vornekkaAudioPosition__deps: ['$vornekkaAudio'],
  vornekkaAudioPosition: function (handle) {
    var audio = vornekkaAudio.elements[handle];
    if (!audio || audio.failed) return -3;
    var element = audio.element;
    if (element.ended) return -2;
    if (element.paused || element.seeking || element.readyState < 3) return -1;
    return element.currentTime * 1000;
  },

  // Why the element cannot play, as text into `out` (at most `size` bytes).
  vornekkaAudioFailure__deps: ['$vornekkaAudio'],
  vornekkaAudioFailure: function (handle, out, size) {
    var audio = vornekkaAudio.elements[handle];
    stringToUTF8(audio && audio.failed ? String(audio.failed) : '', out, size);
  },

  vornekkaAudioClose__deps: ['$vornekkaAudio'],
  vornekkaAudioClose: function (handle) {
    var audio = vornekkaAudio.elements[handle];
    if (!audio) return;
    audio.element.pause();
    audio.element.removeAttribute('src');
    audio.element.load();
    URL.revokeObjectURL(audio.url);
    vornekkaAudio.elements[handle] = null;
  },

  vornekkaAudioSilenceAll__deps: ['$vornekkaAudio'],
  vornekkaAudioSilenceAll: function () {
    vornekkaAudio.elements.forEach(function (audio) {
      if (audio) {
        audio.wanted = false;
        audio.element.pause();
      }
    });
  },

  // The "Error" text over the canvas (the box is the prelude's, which shows it for
  // failures outside the program too); `lasting`: the show has stopped.
  vornekkaShowError: function (text, lasting) {
    Module.vornekkaShowError(UTF8ToString(text), !!lasting);
  },

  // The files the server has now, as the desktop rereads its disk on L; the music and
  // the clips stay as they were read, since they are playing. The program hears of it
  // through webDataRefreshed, whatever the outcome: a file that went away keeps the
  // copy it had.
  vornekkaRefreshData: function () {
    Module.vornekkaFetchData(function (name) { return !/\.(mp3|avi)$/i.test(name); })
      .catch(function (error) { console.warn('The data folder was not read again: ' + error.message); })
      .then(function () { Module._webDataRefreshed(); });
  },

  // A finished file lives only in the page's memory: the viewer gets it as a download
  // named as the desktop names the file, and the page lets go of its copy. A file a
  // failed writer removed is no longer there and offers nothing.
  vornekkaOfferDownload__deps: ['$FS'],
  vornekkaOfferDownload: function (path) {
    path = UTF8ToString(path);
    var bytes;
    try {
      bytes = FS.readFile(path);
    } catch (error) {
      return;
    }
    var name = path.substring(path.lastIndexOf('/') + 1);
    var type = /\.png$/i.test(name) ? 'image/png' : 'application/octet-stream';
    var url = URL.createObjectURL(new Blob([bytes], {type: type}));
    var link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    FS.unlink(path);
  },

  // The first picture is up: a line asks for the gesture that starts the show, and that
  // click or key does nothing else.
  vornekkaAwaitStart: function () {
    var page = window.vornekka;
    page.state = 'ready';
    var line = document.createElement('div');
    line.id = 'vornekka-start';
    line.textContent = 'click or press a key to start';
    var keys = document.createElement('div');
    keys.style.cssText = 'font-size:14px;color:#bbb;margin-top:0.4em;';
    keys.textContent = 'F or double click: full screen \u00b7 arrows, Page Up/Down: seek \u00b7 ' +
      'P: pause \u00b7 L: reload the materials \u00b7 S: save the frame \u00b7 Escape: stop';
    line.appendChild(keys);
    line.style.cssText = 'position:fixed;left:0;right:0;bottom:12%;text-align:center;' +
      'color:#fff;font:20px/1.4 sans-serif;text-shadow:0 0 6px #000;pointer-events:none;z-index:5;';
    document.body.appendChild(line);
    var start = function (event) {
      // The browser's own shortcuts stay the browser's.
      if (event.type === 'keydown' && (event.ctrlKey || event.altKey || event.metaKey)) return;
      ['pointerdown', 'keydown'].forEach(function (type) {
        window.removeEventListener(type, start, true);
      });
      line.remove();
      Module._webStartShow();
    };
    ['pointerdown', 'keydown'].forEach(function (type) {
      window.addEventListener(type, start, true);
    });
  },

  // The production reached its end: the page says so and offers to play again from the
  // start, in place, with the files it has.
  vornekkaShowEnded: function () {
    var page = window.vornekka;
    page.state = 'ended';
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    var box = document.createElement('div');
    box.id = 'vornekka-end';
    box.style.cssText = 'position:fixed;left:0;right:0;bottom:12%;text-align:center;' +
      'color:#fff;font:20px/1.4 sans-serif;text-shadow:0 0 6px #000;z-index:5;';
    box.innerHTML = '<p style="margin:0 0 0.6em">The end.</p>' +
      '<button style="font:18px sans-serif;padding:0.4em 1.2em">play again</button>';
    box.querySelector('button').addEventListener('click', function () {
      box.remove();
      Module._webPlayAgain();
    });
    document.body.appendChild(box);
  },

  // How many of the data folder's files the prelude has put in place, of how many.
  vornekkaDataArrival: function (arrived, total) {
    var arrival = Module.vornekkaArrival || {arrived: 0, total: 0};
    HEAP32[arrived >> 2] = arrival.arrived;
    HEAP32[total >> 2] = arrival.total;
  },

  vornekkaSetState: function (state) {
    (window.vornekka || (window.vornekka = {})).state = UTF8ToString(state);
  },

  vornekkaSetTime: function (seconds) {
    (window.vornekka || (window.vornekka = {})).time = seconds;
  },

  // Called from a key or mouse handler, so the browser takes it as the viewer's wish.
  vornekkaToggleFullScreen: function () {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else {
      var target = Module.canvas ? (Module.canvas.parentElement || Module.canvas)
                                 : document.documentElement;
      target.requestFullscreen().catch(function (error) {
        console.warn('No full screen: ' + error);
      });
    }
  },
});
