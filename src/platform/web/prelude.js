// Runs before the program: reads the data folder over HTTP into the program's file
// system at /data, where the desktop build would find its data folder (its first files
// only, where the page says which, the rest while the program runs), and turns any
// failure the program cannot report itself (a wasm trap, running out of memory) into
// the page's "Error" text. The folder is data/ beside the page, or ?data=URL; its
// files.txt lists the files, one relative path a line.
(function () {
  var page = window.vornekka || (window.vornekka = {});
  page.state = 'loading';
  page.time = 0;
  page.error = '';
  page.benchmark = '';

  // The "Error" text over the canvas, the page's last picture left beneath it. A
  // message the show goes on after (as a desktop box is closed) leaves with the next
  // click or key; `lasting`: the show has stopped, and the text stays.
  function showError(text, lasting) {
    page.error = page.error ? page.error + '\n' + text : text;
    var box = document.getElementById('vornekka-error');
    if (!box) {
      box = document.createElement('div');
      box.id = 'vornekka-error';
      box.setAttribute('role', 'alert');
      box.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;display:flex;' +
        'flex-direction:column;align-items:center;justify-content:center;' +
        'background:rgba(0,0,0,0.8);color:#fff;font:16px/1.4 sans-serif;z-index:10;';
      box.innerHTML = '<h1 style="margin:0 0 0.5em;color:#ff6060;font-size:28px">Error</h1>' +
        '<pre style="margin:0 1em;white-space:pre-wrap;max-width:60em"></pre>' +
        '<p style="margin:1em 0 0;color:#aaa">click or press a key to go on</p>';
      document.body.appendChild(box);
      var dismiss = function () {
        if (box.dataset.lasting) return;
        box.remove();
        ['pointerdown', 'keydown'].forEach(function (type) {
          window.removeEventListener(type, dismiss, true);
        });
      };
      ['pointerdown', 'keydown'].forEach(function (type) {
        window.addEventListener(type, dismiss, true);
      });
    }
    box.querySelector('pre').textContent = page.error;
    if (lasting) {
      box.dataset.lasting = 'yes';
      box.querySelector('p').remove();
    }
  }
  Module.vornekkaShowError = showError;

  // What the program cannot report itself ends the show the same way.
  function showStop(text) {
    console.error(text);
    showError(text, true);
    page.state = 'error';
  }

  Module.onAbort = function (what) {
    showStop('The program stopped: ' + what);
  };

  // The last lines the program wrote to stderr: an exit names its file there.
  var recent = [];
  var printErr = Module.printErr || console.warn.bind(console);
  Module.printErr = function (text) {
    recent.push(text);
    if (recent.length > 4) recent.shift();
    printErr(text);
  };

  // A desktop exit (a model file that is not there, a broken one) would end the process;
  // here it stops the show, with what the program said before it. A trap arrives here
  // too, as status 1 with the error itself.
  Module.quit = function (status, toThrow) {
    if (status !== 0 && page.state !== 'error') {
      if (typeof Browser !== 'undefined') Browser.mainLoop.pause();
      var exited = toThrow && toThrow.name === 'ExitStatus';
      showStop(exited ? 'The program stopped (status ' + status + ')' +
                        (recent.length ? ':\n' + recent.join('\n') : '')
                      : 'The program stopped: ' + toThrow);
    }
    throw toThrow;
  };
  window.addEventListener('error', function (event) {
    if (page.state !== 'error') showStop('The program stopped: ' + event.message);
  });
  window.addEventListener('unhandledrejection', function (event) {
    if (page.state !== 'error') showStop('The program stopped: ' + event.reason);
  });

  function dataUrl() {
    var given = new URLSearchParams(window.location.search).get('data');
    var url = new URL(given || 'data/', window.location.href).href;
    return url.endsWith('/') ? url : url + '/';
  }

  function fetchBytes(url) {
    return fetch(url, {cache: 'no-cache'}).then(function (response) {
      if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
      return response.arrayBuffer();
    });
  }

  function readList(base) {
    return fetch(base + 'files.txt', {cache: 'no-cache'}).then(function (response) {
      if (!response.ok) {
        throw new Error('Cannot read the data folder ' + base + ' (files.txt: ' +
                        response.status + ' ' + response.statusText + ')');
      }
      return response.text();
    }).then(function (list) {
      return list.split('\n').map(function (line) { return line.trim(); })
        .filter(function (line) { return line && line.indexOf('..') < 0; });
    });
  }

  // The named files into /data, each as it arrives; a file the server does not have is
  // left out, so the program names it when it looks for it, as on the desktop.
  // `counted()` follows every file, there or not.
  function fetchFiles(base, names, counted) {
    return Promise.all(names.map(function (name) {
      return fetchBytes(base + name).then(function (bytes) {
        var slash = name.lastIndexOf('/');
        FS.mkdirTree('/data' + (slash >= 0 ? '/' + name.substring(0, slash) : ''));
        FS.writeFile('/data/' + name, new Uint8Array(bytes));
        counted();
      }, function (error) {
        counted();
        console.warn('Not in the data folder: ' + error.message);
      });
    }));
  }

  // Every listed file into /data. `keep(name)` false: that file is not fetched again.
  Module.vornekkaFetchData = function (keep) {
    var base = dataUrl();
    return readList(base).then(function (names) {
      names = names.filter(function (name) { return !keep || keep(name); });
      var done = 0;
      return fetchFiles(base, names, function () {
        done += 1;
        if (!keep && Module.vornekkaLoading) Module.vornekkaLoading(done, names.length);
      });
    });
  };

  // Module.vornekkaFirstFiles (a RegExp) names the files the program needs before it
  // starts; the others arrive while it runs, counted in Module.vornekkaArrival, which
  // the program reads (none counted: nothing is on its way). Without it every file is
  // there before the program starts.
  function fetchInTwo(first) {
    var base = dataUrl();
    var arrival = Module.vornekkaArrival = {arrived: 0, total: 0};
    return readList(base).then(function (names) {
      arrival.total = names.length;
      var counted = function () { arrival.arrived += 1; };
      var now = names.filter(function (name) { return first.test(name); });
      var later = names.filter(function (name) { return !first.test(name); });
      return fetchFiles(base, now, counted).then(function () {
        fetchFiles(base, later, counted);
      });
    });
  }

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function () {
    addRunDependency('vornekka-data');
    var first = Module.vornekkaFirstFiles;
    (first ? fetchInTwo(first) : Module.vornekkaFetchData()).then(function () {
      removeRunDependency('vornekka-data');
    }, function (error) {
      showStop(error.message);
    });
  });
})();
