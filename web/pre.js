// Runs inside the game's script, before the game: the player's folder on IndexedDB, and
// the page hooks the game calls (engine/web/web_page.cpp).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  // Only the page's own thread mounts and reads back; the game's threads reach the files
  // through it.
  if (typeof ENVIRONMENT_IS_PTHREAD !== 'undefined' && ENVIRONMENT_IS_PTHREAD) return;
  FS.mkdir('/profile');
  FS.mount(IDBFS, {}, '/profile');
  addRunDependency('zeph-profile');
  FS.syncfs(true, function (err) {
    if (err) console.warn('zephrana: the saved profile cannot be read back: ' + err);
    removeRunDependency('zeph-profile');
  });
});

Module['zephPage'] = (function () {
  const page = {
    state: 'loading',
    scene: '',
    frames: 0,
    report: null,
    saves: 0,          // write-backs to IndexedDB finished
    saving: false,     // one under way (or another asked for)
    saveError: null,
    levelShownAt: null,  // ms after navigation of the first level frame
  };
  let saving = false, again = false;
  function save() {
    if (saving) { again = true; return; }
    saving = page.saving = true;
    FS.syncfs(false, function (err) {
      saving = false;
      page.saving = again;
      if (err) { page.saveError = String(err); console.warn('zephrana: cannot save to IndexedDB: ' + err); }
      else page.saves++;
      if (again) { again = false; save(); }
    });
  }
  const hooks = {
    fail: function (message) {
      page.state = 'failed';
      page.error = message;
      console.error('zephrana: ' + message);
      if (Module['onGameFailed']) Module['onGameFailed'](message);
    },
    setState: function (s) { page.state = s; if (Module['onGameState']) Module['onGameState'](s); },
    setScene: function (s, f) {
      page.scene = s;
      page.frames = f;
      if (s === 'Level1' && page.levelShownAt === null) page.levelShownAt = performance.now();
    },
    setReport: function (json) { page.report = JSON.parse(json); },
    saveProfile: save,
    page: page,
  };
  // Leaving the page, or hiding it (a phone often kills a hidden tab): write back now.
  if (typeof document !== 'undefined' && !(typeof ENVIRONMENT_IS_PTHREAD !== 'undefined' && ENVIRONMENT_IS_PTHREAD)) {
    document.addEventListener('visibilitychange', function () {
      if (document.hidden && page.state !== 'loading') save();
      if (!document.hidden) page.resumed = true;
    });
    addEventListener('pagehide', function () { if (page.state !== 'loading') save(); });
    // The preferences are written by the game as they change; a write-back every few
    // seconds takes them along (IndexedDB gets only the files that changed).
    setInterval(function () { if (page.state === 'running' && !document.hidden) save(); }, 5000);
  }
  return hooks;
})();
