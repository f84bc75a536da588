// Runs the staged server for the browser tests: a fresh program folder,
// share and runtime folder per server on a free loopback port, and Debian's
// Chromium driven headless through playwright-core with a fresh profile.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DIST = path.resolve(process.env.TARNBROOK_DIST ?? path.join(here, '../../build/dist'));
const PROGRAM = path.join(DIST, 'tarnbrook');
const CHROMIUM = process.env.TARNBROOK_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];
// What a sanitized build prints on standard error when it finds a fault.
const SANITIZER_REPORTS = ['ERROR: AddressSanitizer', 'ERROR: LeakSanitizer', 'runtime error:'];

// Resolves when `emitter` sends `event`, rejects after `ms` with `what`.
export function eventWithin(emitter, event, ms, what) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
            emitter.off(event, done);
            reject(new Error(`${what}: nothing within ${ms} ms`));
        }, ms);
        function done(...values) {
            clearTimeout(timer);
            resolve(values);
        }
        emitter.once(event, done);
    });
}

// Asks `condition` again every 50 ms until it gives a truthy value; for
// outcomes that no event announces, such as a file another process writes.
export async function poll(condition, ms, what) {
    const deadline = Date.now() + ms;
    for (;;) {
        const value = await condition();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// The range the system takes the local ports of outgoing connections from.
function clientPorts() {
    try {
        const [low, high] =
            fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/);
        return [Number(low), Number(high)];
    } catch {
        return [32768, 60999];
    }
}

function portIsFree(port) {
    return new Promise((resolve) => {
        const probe = net.createServer();
        probe.once('error', () => resolve(false));
        probe.listen(port, '0.0.0.0', () => probe.close(() => resolve(true)));
    });
}

// A port that was free a moment ago, outside the range of client ports:
// any outgoing connection of another test could take one of those before
// the server binds it.
async function freePort() {
    const [low, high] = clientPorts();
    for (let tries = 0; tries < 200; tries++) {
        const port = 10000 + Math.floor(Math.random() * (65536 - 10000));
        if (port >= low && port <= high) continue;
        if (await portIsFree(port)) return port;
    }
    throw new Error('no free port outside the client range');
}

function writeTree(root, files) {
    for (const [relative, content] of Object.entries(files)) {
        const file = path.join(root, relative);
        fs.mkdirSync(path.dirname(file), {recursive: true});
        fs.writeFileSync(file, content);
    }
}

// One `tarnbrook serve` process with its own folders. `shareFiles` maps paths
// in the share to their bytes; `messagePlugin` stages the built message
// plug-in folder (with Gullwatch) into the program folder; `extraArgs` go
// after the usual options ("--style", "modern").
export class TarnbrookServer {
    constructor({shareFiles = {}, messagePlugin = false, extraArgs = []} = {}) {
        this.extraArgs = extraArgs;
        this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnbrook-browser-'));
        this.home = path.join(this.tmp, 'home');
        this.share = path.join(this.tmp, 'share');
        this.runtime = path.join(this.tmp, 'runtime');
        for (const folder of [this.home, this.share, this.runtime]) fs.mkdirSync(folder);
        fs.chmodSync(this.runtime, 0o700);
        writeTree(this.share, shareFiles);
        this.messageFolder = path.join(this.home, 'Plugins', 'Message');
        if (messagePlugin) {
            fs.cpSync(path.join(DIST, 'Plugins', 'Message'), this.messageFolder, {recursive: true});
        }
        // Windowless: the monitor the plug-in starts opens no window on the
        // caller's display.
        const {DISPLAY, WAYLAND_DISPLAY, ...inherited} = process.env;
        this.env = {
            ...inherited,
            TARNBROOK_RUNTIME_DIR: this.runtime,
            XDG_CONFIG_HOME: path.join(this.tmp, 'config'),
        };
        this.lines = [];
        this.errors = '';
        this.proc = null;
    }

    async start() {
        for (let attempt = 0; attempt < 3; attempt++) {
            this.port = await freePort();
            const args =
                ['serve', '--home', this.home, '--port', `${this.port}`, '--root', this.share,
                 ...this.extraArgs];
            const proc = spawn(PROGRAM, args, {env: this.env, stdio: ['ignore', 'pipe', 'pipe']});
            this.proc = proc;
            proc.stderr.setEncoding('utf8');
            proc.stderr.on('data', (text) => (this.errors += text));
            const lines = readline.createInterface({input: proc.stdout});
            lines.on('line', (line) => this.lines.push(line));
            // Resolves true once the service runs, false when the process ended
            // first (its standard error then read to the end).
            const started = new Promise((resolve) => {
                lines.on('line', (line) => line === 'Service started.' && resolve(true));
                proc.once('close', () => resolve(false));
            });
            let timer;
            const ok =
                await Promise
                    .race([
                        started,
                        new Promise((_, reject) => {
                            timer = setTimeout(
                                () => reject(new Error('the server did not start in 10 s')), 10000);
                        }),
                    ])
                    .finally(() => clearTimeout(timer));
            if (ok) return this;
            this.proc = null;
            // Another process took the free port first: try another.
            if (!this.errors.includes('is being used by other program')) break;
        }
        throw new Error(`the server did not start:\n${this.errors}`);
    }

    url(target = '/') { return `http://127.0.0.1:${this.port}${target}`; }

    // The access lines printed so far: address, "METHOD target", status, bytes.
    accessLines() {
        return this.lines.map((line) => /^\S+ "(\S+) (.*)" (\d+) (\d+)$/.exec(line))
            .filter(Boolean)
            .map(([, method, target, status, bytes]) => ({
                     method,
                     target,
                     status: Number(status),
                     bytes: Number(bytes),
                 }));
    }

    // Gullwatch processes started from this server's own plug-in folder.
    monitorPids() {
        const program = path.join(this.messageFolder, 'gullwatch');
        const pids = [];
        for (const entry of fs.readdirSync('/proc')) {
            if (!/^\d+$/.test(entry)) continue;
            try {
                if (fs.readlinkSync(`/proc/${entry}/exe`) === program) pids.push(Number(entry));
            } catch {
                // Ended meanwhile, or not ours to read.
            }
        }
        return pids;
    }

    // Ends the server (SIGTERM, so that a sanitized build checks for leaks) and
    // the monitors its plug-in started; fails when a sanitizer reported a fault.
    async stop() {
        try {
            for (const pid of this.monitorPids()) {
                try {
                    process.kill(pid, 'SIGTERM');
                } catch {
                    // Already gone.
                }
            }
            await poll(() => this.monitorPids().length === 0, 5000, 'monitors ending');
            if (this.proc && this.proc.exitCode === null && this.proc.signalCode === null) {
                const closed = eventWithin(this.proc, 'close', 10000, 'server ending');
                this.proc.kill('SIGTERM');
                await closed.catch((error) => {
                    this.proc.kill('SIGKILL');
                    throw error;
                });
            }
        } finally {
            fs.rmSync(this.tmp, {recursive: true, force: true});
        }
        const reports = SANITIZER_REPORTS.filter((report) => this.errors.includes(report));
        if (reports.length > 0) {
            throw new Error(
                `the server reported ${reports.join(', ')}:\n${this.errors.slice(-4000)}`);
        }
    }
}

// Chromium with a fresh profile of its own; close() ends it and removes the
// profile.
export async function launchBrowser() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnbrook-chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM,
        headless: true,
        args: CHROMIUM_ARGS,
        acceptDownloads: true,
    });
    context.setDefaultTimeout(15000);
    return {
        context,
        async close() {
            try {
                await context.close();
            } finally {
                fs.rmSync(profile, {recursive: true, force: true});
            }
        },
    };
}
