// Spreads the clusters of a small WebM file apart with Void elements, so that
// a browser has to fetch the later ones with Range requests when it seeks.
// The result keeps the frames as they are and gets a new seek head and cue
// list that point at the moved clusters.

const SEGMENT = 0x18538067;
const SEEK_HEAD = 0x114d9b74;
const SEEK = 0x4dbb;
const SEEK_ID = 0x53ab;
const SEEK_POSITION = 0x53ac;
const INFO = 0x1549a966;
const TRACKS = 0x1654ae6b;
const CLUSTER = 0x1f43b675;
const TIMECODE = 0xe7;
const CUES = 0x1c53bb6b;
const CUE_POINT = 0xbb;
const CUE_TIME = 0xb3;
const CUE_TRACK_POSITIONS = 0xb7;
const CUE_TRACK = 0xf7;
const CUE_CLUSTER_POSITION = 0xf1;
const VOID = 0xec;

// A variable-length number at `pos`: its value (with the length marker kept
// for IDs, dropped for sizes) and its length in bytes.
function readVint(bytes, pos, keepMarker) {
    const first = bytes[pos];
    let length = 1;
    for (let mask = 0x80; length <= 8 && !(first & mask); mask >>= 1) length++;
    if (length > 8) throw new Error(`bad EBML number at ${pos}`);
    let value = keepMarker ? first : first & (0xff >> length);
    for (let i = 1; i < length; i++) value = value * 256 + bytes[pos + i];
    return {value, length};
}

// The elements between `start` and `end`, each as its id, payload and whole bytes.
function elements(bytes, start, end) {
    const found = [];
    for (let pos = start; pos < end;) {
        const id = readVint(bytes, pos, true);
        const size = readVint(bytes, pos + id.length, false);
        const body = pos + id.length + size.length;
        if (body + size.value > end) throw new Error(`element ${id.value.toString(16)} overruns`);
        found.push({
            id: id.value,
            payload: bytes.subarray(body, body + size.value),
            whole: bytes.subarray(pos, body + size.value),
        });
        pos = body + size.value;
    }
    return found;
}

function idBytes(id) {
    const out = [];
    for (let v = id; v > 0; v = Math.floor(v / 256)) out.unshift(v % 256);
    return Buffer.from(out);
}

// Sizes and unsigned values always take 8 bytes, so that positions can be
// worked out before they are written.
function eightBytes(value, marker) {
    const out = Buffer.alloc(8);
    out.writeBigUInt64BE(BigInt(value));
    if (marker) out[0] = 0x01;
    return out;
}

function element(id, ...payload) {
    const body = Buffer.concat(payload);
    return Buffer.concat([idBytes(id), eightBytes(body.length, true), body]);
}

const uint = (id, value) => element(id, eightBytes(value, false));

function readUint(payload) {
    let value = 0;
    for (const b of payload) value = value * 256 + b;
    return value;
}

export function spreadClusters(webm, gapBytes) {
    const bytes = new Uint8Array(webm.buffer, webm.byteOffset, webm.byteLength);
    const top = elements(bytes, 0, bytes.length);
    const header = top[0];
    const segment = top.find((e) => e.id === SEGMENT);
    if (!segment) throw new Error('no segment');
    const parts = elements(segment.payload, 0, segment.payload.length);
    const info = parts.find((e) => e.id === INFO);
    const tracks = parts.find((e) => e.id === TRACKS);
    const clusters = parts.filter((e) => e.id === CLUSTER);
    if (!info || !tracks || clusters.length === 0) throw new Error('not a playable WebM file');

    const seekHead = (infoAt, tracksAt, cuesAt) => element(
        SEEK_HEAD,
        element(SEEK, element(SEEK_ID, idBytes(INFO)), uint(SEEK_POSITION, infoAt)),
        element(SEEK, element(SEEK_ID, idBytes(TRACKS)), uint(SEEK_POSITION, tracksAt)),
        element(SEEK, element(SEEK_ID, idBytes(CUES)), uint(SEEK_POSITION, cuesAt)),
    );
    const gap = element(VOID, Buffer.alloc(gapBytes));

    // Positions count from the start of the segment's payload.
    const infoAt = seekHead(0, 0, 0).length;
    const tracksAt = infoAt + info.whole.length;
    let at = tracksAt + tracks.whole.length;
    const body = [info.whole, tracks.whole];
    const cuePoints = [];
    clusters.forEach((cluster, i) => {
        const timecode = elements(cluster.payload, 0, cluster.payload.length)
                             .find(
                                 (e) => e.id === TIMECODE,
                             );
        cuePoints.push(
            element(
                CUE_POINT,
                uint(CUE_TIME, timecode ? readUint(timecode.payload) : 0),
                element(CUE_TRACK_POSITIONS, uint(CUE_TRACK, 1), uint(CUE_CLUSTER_POSITION, at)),
                ),
        );
        body.push(cluster.whole);
        at += cluster.whole.length;
        if (i + 1 < clusters.length) {
            body.push(gap);
            at += gap.length;
        }
    });
    body.push(element(CUES, ...cuePoints));
    return Buffer.concat([
        header.whole,
        element(SEGMENT, seekHead(infoAt, tracksAt, at), ...body),
    ]);
}
