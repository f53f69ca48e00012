// The game's service worker: keeps the game's files for play without a connection, and
// gives the page the isolation headers its threads need where the server sends none.
// A new build has a new cache name (tools/web.sh writes it): it is fetched whole, then
// takes over, and the old build's files go.
'use strict';
const CACHE = 'zephrana-@VERSION@';
const FILES = @FILES@;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('zephrana-') && n !== CACHE)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

function isolated(response) {
  if (!response || response.status === 0 || response.type === 'opaque') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;  // a game server's answers are its own
  // The page under any query (?pilot, ?backend=...) is the one index.html.
  const path = request.mode === 'navigate' ? 'index.html' : url.pathname.slice(self.registration.scope.length - url.origin.length);
  if (!FILES.includes(path)) return;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(path).then((hit) =>
    hit ? isolated(hit) : fetch(request).then((response) => isolated(response)))));
});
