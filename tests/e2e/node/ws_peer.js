// A game-server stand-in on the ws package, for the WebSocket end-to-end
// tests: a peer whose WebSocket code is not ours. Prints {"port": P} once it
// listens. Every binary message is one request (a MessagePack map with "c");
// the answer frames carry "m" = c + 1, the request's fields and the request
// path. Some commands ask for more:
//   1  two frames in one message, the second gzipped
//   3  the answer cut over three messages
//   5  a text message first (the client ignores it)
//   7  close with code 4000 "bye" instead of answering
// Usage: node ws_peer.js [--tls CERT KEY]
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const zlib = require('zlib');
const { WebSocketServer } = require('ws');

// ---- the MessagePack subset the client sends and the answers use ----
function decode(buf) {
  let pos = 0;
  const u8 = () => buf[pos++];
  const str = (n) => { const s = buf.toString('utf8', pos, pos + n); pos += n; return s; };
  function value() {
    const b = u8();
    if (b <= 0x7f) return b;
    if (b >= 0xa0 && b <= 0xbf) return str(b & 0x1f);
    if (b >= 0x80 && b <= 0x8f) return map(b & 0x0f);
    switch (b) {
      case 0xc0: return null;
      case 0xc2: return false;
      case 0xc3: return true;
      case 0xcc: return u8();
      case 0xcd: { const v = buf.readUInt16BE(pos); pos += 2; return v; }
      case 0xce: { const v = buf.readUInt32BE(pos); pos += 4; return v; }
      case 0xd9: return str(u8());
      case 0xda: { const n = buf.readUInt16BE(pos); pos += 2; return str(n); }
      case 0xdb: { const n = buf.readUInt32BE(pos); pos += 4; return str(n); }
      case 0xde: { const n = buf.readUInt16BE(pos); pos += 2; return map(n); }
      default: throw new Error('unsupported MessagePack byte ' + b);
    }
  }
  function map(n) {
    const out = {};
    for (let i = 0; i < n; i++) { const k = value(); out[k] = value(); }
    return out;
  }
  return value();
}

function encode(v) {
  if (typeof v === 'number') {
    if (!Number.isInteger(v) || v < 0 || v > 0xffffffff) throw new Error('unsupported number ' + v);
    if (v <= 0x7f) return Buffer.from([v]);
    const b = Buffer.alloc(5); b[0] = 0xce; b.writeUInt32BE(v, 1); return b;
  }
  if (typeof v === 'string') {
    const s = Buffer.from(v, 'utf8');
    if (s.length < 32) return Buffer.concat([Buffer.from([0xa0 | s.length]), s]);
    const h = Buffer.alloc(5); h[0] = 0xdb; h.writeUInt32BE(s.length, 1); return Buffer.concat([h, s]);
  }
  const keys = Object.keys(v);
  const h = Buffer.alloc(3); h[0] = 0xde; h.writeUInt16BE(keys.length, 1);
  return Buffer.concat([h, ...keys.flatMap((k) => [encode(k), encode(v[k])])]);
}

function frame(body, gzip) {
  const payload = gzip ? zlib.gzipSync(body) : body;
  const h = Buffer.alloc(5); h[0] = gzip ? 1 : 0; h.writeUInt32BE(payload.length, 1);
  return Buffer.concat([h, payload]);
}

// ---- the server ----
const args = process.argv.slice(2);
let server;
if (args[0] === '--tls') {
  server = https.createServer({ cert: fs.readFileSync(args[1]), key: fs.readFileSync(args[2]) });
} else {
  server = http.createServer();
}
const wss = new WebSocketServer({ server });
wss.on('connection', (ws, req) => {
  ws.on('message', (data, isBinary) => {
    if (!isBinary) return;
    let request;
    try { request = decode(Buffer.from(data)); } catch (e) { ws.close(1003, 'bad request'); return; }
    const c = Number(request.c);
    const answer = Object.assign({ m: c + 1, path: req.url }, request);
    const body = encode(answer);
    switch (c) {
      case 1:
        ws.send(Buffer.concat([frame(body, false), frame(encode({ m: 1002, big: 'x'.repeat(3000) }), true)]));
        break;
      case 3: {
        const f = frame(body, false);
        ws.send(f.subarray(0, 2));
        ws.send(f.subarray(2, 9));
        ws.send(f.subarray(9));
        break;
      }
      case 5:
        ws.send('not for the client');
        ws.send(frame(body, false));
        break;
      case 7:
        ws.close(4000, 'bye');
        break;
      default:
        ws.send(frame(body, false));
    }
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
