// A real browser against the staged server: listings with their style sheet
// and icons, folders, downloads, the message form with its own checks, and a
// WebM video that plays and seeks through Range requests.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {launchBrowser, poll, TarnbrookServer} from './harness.mjs';
import {spreadClusters} from './webm.mjs';
// Both page sets at a phone's and a desktop's size.
import './pages.test.mjs';
import './uploads.test.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Bytes of every value in a repeatable order, so a download that changes,
// drops or adds any byte shows.
function someBytes(length, seed) {
    const bytes = Buffer.alloc(length);
    let state = seed;
    for (let i = 0; i < length; i++) {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        bytes[i] = state >>> 24;
    }
    return bytes;
}

// Every test group gets its own server and browser, both ended afterwards.
function withServerAndBrowser(options) {
    const setup = {};
    before(async () => {
        setup.server = await new TarnbrookServer(options).start();
        setup.browser = await launchBrowser();
        setup.page = await setup.browser.context.newPage();
    });
    after(async () => {
        await setup.browser?.close();
        await setup.server?.stop();
    });
    return setup;
}

// The link of a listing whose target names `name` (percent-decoded), found by
// its address so that it does not depend on how the page's text is read.
async function linkTo(page, name) {
    const targets = await page.locator('a').evaluateAll(
        (links) => links.map((link) => link.getAttribute('href')),
    );
    const index = targets.findIndex((target) => {
        try {
            return decodeURIComponent(target).replace(/\/$/, '').split('/').pop() === name;
        } catch {
            return false;
        }
    });
    assert.ok(index >= 0, `a link to ${name} among ${targets}`);
    return page.locator('a').nth(index);
}

// The names of a listing's entries, from the addresses of their links.
async function entryNames(page) {
    const targets = await page.locator('a[href^="/"]')
                        .evaluateAll(
                            (links) => links.map((link) => link.getAttribute('href')),
                        );
    return targets.filter((target) => target !== '/')
        .map((target) => decodeURIComponent(target).replace(/\/$/, '').split('/').pop())
        .sort();
}

describe('listings and downloads', () => {
    const files = {
        'Documents/notes.txt': Buffer.from('Notes for the weekend\n'),
        'Documents/Report 2025.pdf': someBytes(40000, 1),
        'Été à Paris/Chanson d’été ☀.mp3': someBytes(300000, 2),
        'Été à Paris/北京 日记.txt': Buffer.from('北京的一天\n'),
        'Pictures/about.html': Buffer.from('<p>pictures</p>'),
        'archive part 1.zip': someBytes(2500000, 3),
        'data with spaces.bin': someBytes(1000, 4),
        'song list.txt': Buffer.from('one\ntwo\n'),
        'setup.exe': someBytes(100, 5),
        'photo.gif': someBytes(10, 6),
    };
    const setup = withServerAndBrowser({shareFiles: files});

    test('the root listing has its style sheet and every icon at 16 x 16', async () => {
        const {page, server} = setup;
        const failed = [];
        const noteFailure = (response) => {
            if (response.status() >= 400 && !response.url().endsWith('/favicon.ico')) {
                failed.push(`${response.status()} ${response.url()}`);
            }
        };
        page.on('response', noteFailure);
        page.on('requestfailed', (request) => failed.push(`failed ${request.url()}`));
        const response = await page.goto(server.url('/'));
        page.off('response', noteFailure);
        assert.equal(response.status(), 200);

        const look = await page.evaluate(
            () => ({
                rules: [...document.styleSheets].map((sheet) => sheet.cssRules.length),
                cellFont: getComputedStyle(document.querySelector('td')).fontSize,
                linkColour: getComputedStyle(document.querySelector('a[href="/Documents/"]')).color,
                images: [...document.images].map((img) => ({
                                                     src: img.getAttribute('src'),
                                                     complete: img.complete,
                                                     width: img.naturalWidth,
                                                     height: img.naturalHeight,
                                                 })),
            }));
        // The built-in sheet sets 10pt text and blue links.
        assert.equal(look.rules.length, 1);
        assert.ok(look.rules[0] > 0, 'the style sheet has rules');
        assert.equal(look.cellFont, '13.3333px');
        assert.equal(look.linkColour, 'rgb(0, 0, 255)');
        // The back arrow and one icon per entry. The program folder has no
        // plug-ins folder, so the root lists no Plugins row to lead nowhere.
        const entries = new Set(Object.keys(files).map((file) => file.split('/')[0]));
        assert.equal(look.images.length, 1 + entries.size);
        for (const image of look.images) {
            assert.deepEqual(image, {src: image.src, complete: true, width: 16, height: 16});
        }
        const kinds = new Set(look.images.map((image) => image.src));
        assert.ok(kinds.size >= 6, `several kinds of icon: ${[...kinds]}`);
        assert.deepEqual(failed, []);

        if (process.env.TARNBROOK_SCREENSHOT_DIR) {
            await page.setViewportSize({width: 800, height: 420});
            await page.screenshot(
                {path: path.join(process.env.TARNBROOK_SCREENSHOT_DIR, 'listing.png')});
        }
    });

    test('a folder opens on a click; a folder link without its slash is redirected', async () => {
        const {page, server} = setup;
        const folder = '/%C3%89t%C3%A9%20%C3%A0%20Paris/';
        await page.goto(server.url('/'));
        await (await linkTo(page, 'Été à Paris')).click();
        await page.waitForURL(server.url(folder));
        assert.deepEqual(await entryNames(page), ['Chanson d’été ☀.mp3', '北京 日记.txt']);

        for (const [target, landing, shown] of [
                 // The redirect spells the folder as it is on disk.
                 ['/documents', '/Documents/', 'Report 2025.pdf'],
                 [
                     '/%C3%89t%C3%A9%20%C3%A0%20Paris', '/%C3%89t%C3%A9%20%C3%A0%20Paris/',
                     '北京 日记.txt'
                 ],
        ]) {
            const response = await page.goto(server.url(target));
            assert.equal(response.status(), 200, target);
            assert.equal(response.url(), server.url(landing), target);
            const redirect = await response.request().redirectedFrom().response();
            assert.equal(redirect.status(), 301, target);
            assert.ok((await entryNames(page)).includes(shown), target);
        }
    });

    test('file links download byte-identical files under their own names', async () => {
        const {page, server} = setup;
        const cases = [
            ['/', 'archive part 1.zip'],
            ['/', 'data with spaces.bin'],
            ['/documents/', 'Report 2025.pdf'],
            ['/%C3%89t%C3%A9%20%C3%A0%20Paris/', 'Chanson d’été ☀.mp3'],
        ];
        for (const [folder, name] of cases) {
            await page.goto(server.url(folder));
            const link = await linkTo(page, name);
            const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
            assert.equal(await download.failure(), null, name);
            assert.equal(download.suggestedFilename(), name);
            const got = fs.readFileSync(await download.path());
            const expected = Object.entries(files).find(([file]) => file.endsWith(name))[1];
            assert.ok(
                got.equals(expected), `${name}: ${got.length} bytes, expected ${expected.length}`);
        }
    });

    test('names and texts outside ASCII read as they are', async () => {
        const {page, server} = setup;
        await page.goto(server.url('/'));
        assert.equal(await (await linkTo(page, 'Été à Paris')).textContent(), 'Été à Paris');
        await page.goto(server.url('/%C3%89t%C3%A9%20%C3%A0%20Paris/'));
        for (const name of ['Chanson d’été ☀.mp3', '北京 日记.txt']) {
            assert.equal(await (await linkTo(page, name)).textContent(), name);
        }
        // A text file opens in the browser.
        await (await linkTo(page, '北京 日记.txt')).click();
        await page.waitForURL(/\.txt$/);
        assert.equal(await page.textContent('body'), files['Été à Paris/北京 日记.txt'].toString());
    });
});

const FIELD = Buffer.from([0x02, 0x05, 0x0f]);
const RECORD_END = Buffer.from([0x03, 0x04, 0x0c]);

// The (time, name, message) records of every day log in `folder`.
function dayLogRecords(folder) {
    if (!fs.existsSync(folder)) return [];
    const records = [];
    for (const file of fs.readdirSync(folder).filter((name) => name.endsWith('.log')).sort()) {
        let data = fs.readFileSync(path.join(folder, file));
        for (let end; (end = data.indexOf(RECORD_END)) >= 0; data = data.subarray(end + 3)) {
            let record = data.subarray(0, end);
            const fields = [];
            for (let at; (at = record.indexOf(FIELD)) >= 0; record = record.subarray(at + 3)) {
                fields.push(record.subarray(0, at).toString('utf8'));
            }
            fields.push(record.toString('utf8'));
            records.push(fields);
        }
    }
    return records;
}

describe('the message form', () => {
    const setup = withServerAndBrowser({messagePlugin: true});

    // Submits the form as a visitor would; the alert's text when one shows.
    async function submit(page, name, message) {
        await page.fill('input[name="name"]', name);
        await page.fill('textarea[name="msg"]', message);
        const alerted = new Promise((resolve) => {
            page.once('dialog', async (dialog) => {
                const text = `${dialog.type()}: ${dialog.message()}`;
                await dialog.accept();
                resolve(text);
            });
        });
        await page.click('input[name="Submit"]');
        return alerted;
    }

    // Filled forms the server has answered. Access lines come through a pipe,
    // so a new one is waited for.
    const submissions = (server) =>
        server.accessLines().filter((line) => line.target.startsWith('/Plugins/Message/?')).length;

    test('the page\'s own checks refuse what the plug-in would refuse', async () => {
        const {page, server} = setup;
        await page.goto(server.url('/Plugins/Message/'));
        const sent = [];
        page.on('request', (request) => sent.push(request.url()));
        const cases = [
            ['', 'Hello', 'Please enter your name.', 'name'],
            ['Ann', '', 'Please enter your message.', 'msg'],
            [
                'Ann', 'x'.repeat(1001),
                'Please enter at most 1000 characters in the message field.', 'msg'
            ],
        ];
        for (const [name, message, alert, focused] of cases) {
            assert.equal(await submit(page, name, message), `alert: ${alert}`);
            assert.equal(await page.evaluate(() => document.activeElement.name), focused, alert);
        }
        assert.equal(page.url(), server.url('/Plugins/Message/'));
        assert.deepEqual(sent, [], 'nothing was sent');
    });

    // Sends a filled form; the day log's records once one more has arrived.
    async function sendAndLog(page, server, name, message) {
        await page.goto(server.url('/Plugins/Message/'));
        const asked = submissions(server);
        const dataFolder = path.join(server.messageFolder, 'Data');
        const before = dayLogRecords(dataFolder).length;
        const alerted = (dialog) => assert.fail(`unexpected alert: ${dialog.message()}`);
        page.on('dialog', alerted);
        await page.fill('input[name="name"]', name);
        await page.fill('textarea[name="msg"]', message);
        await Promise.all([
            page.waitForURL((url) => url.search.startsWith('?name=')),
            page.click('input[name="Submit"]'),
        ]);
        page.off('dialog', alerted);
        const answer = (await page.textContent('body')).replace(/\s+/g, ' ');
        assert.ok(
            answer.includes(
                'Your message has already been submitted to the server. ' +
                'Go back to submit another message.'),
            answer);
        await poll(() => submissions(server) === asked + 1, 5000, 'the submission answered');
        const records = await poll(
            () => dayLogRecords(dataFolder).length > before && dayLogRecords(dataFolder),
            5000,
            'the message in the day log',
        );
        assert.equal(records.length, before + 1);
        const [time, ...logged] = records.at(-1);
        assert.match(time, /^\d\d:\d\d:\d\d$/);
        return logged;
    }

    test('a filled form is answered and its message reaches the day log', async () => {
        const {page, server} = setup;
        // Exactly as long as the form allows, with blanks and a line break.
        const start = 'Hello from a real browser, 100% sure.\nSecond line ';
        const message = start + 'x'.repeat(1000 - start.length);
        // Forms send line breaks as CR LF.
        assert.deepEqual(await sendAndLog(page, server, 'Ann Chromium', message), [
            'Ann Chromium',
            message.replaceAll('\n', '\r\n'),
        ]);
    });

    test(
        'a message outside ASCII reaches the day log unchanged',
        async () => {
            const {page, server} = setup;
            const message = 'Grüße aus 北京, à bientôt! 😀';
            assert.deepEqual(await sendAndLog(page, server, 'Zoë', message), ['Zoë', message]);
        });
});

describe('video', () => {
    // Four half-second clusters 3 MiB apart: seeking to the last one, or reading
    // the cue list at the end, needs Range requests.
    const video =
        spreadClusters(fs.readFileSync(path.join(here, 'fixtures/pattern.webm')), 3 << 20);
    const setup = withServerAndBrowser({
        shareFiles: {
            'clip.webm': video,
            'watch.html': Buffer.from(
                '<!doctype html><video id="clip" src="clip.webm" muted preload="auto"></video>',
                ),
        },
    });

    test('a WebM video plays and seeks through Range requests', async () => {
        const {page, server} = setup;
        const ranged = [];
        page.on('response', (response) => {
            if (response.url().endsWith('/clip.webm')) {
                ranged.push({
                    asked: response.request().headers().range,
                    status: response.status(),
                    contentRange: response.headers()['content-range'],
                });
            }
        });
        await page.goto(server.url('/watch.html'));
        const seen = await page.evaluate(async () => {
            const clip = document.getElementById('clip');
            const until = (event, ready) => new Promise((resolve, reject) => {
                const timer = setTimeout(() => reject(new Error(`no ${event} in 15 s`)), 15000);
                const check = () => {
                    if (!ready()) return;
                    clearTimeout(timer);
                    clip.removeEventListener(event, check);
                    resolve();
                };
                clip.addEventListener(event, check);
                clip.addEventListener(
                    'error', () => reject(new Error(`media error ${clip.error?.code}`)));
                check();
            });
            // The moving square's spot: white at 1.6 s, a colour bar at the start.
            const pixel = (x, y) => {
                const canvas = document.createElement('canvas');
                canvas.width = clip.videoWidth;
                canvas.height = clip.videoHeight;
                const context = canvas.getContext('2d');
                context.drawImage(clip, 0, 0);
                return [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
            };
            await until('loadedmetadata', () => clip.readyState >= 1);
            const facts = {
                duration: clip.duration,
                width: clip.videoWidth,
                height: clip.videoHeight
            };
            await clip.play();
            await until('timeupdate', () => clip.currentTime >= 0.3);
            clip.pause();
            facts.beforeSeek = pixel(124, 60);
            clip.currentTime = 1.6;
            await until('seeked', () => !clip.seeking);
            await until('canplay', () => clip.readyState >= 2);
            facts.afterSeek = {time: clip.currentTime, readyState: clip.readyState};
            facts.square = pixel(124, 60);
            facts.bar = pixel(124, 20);
            await clip.play();
            await until('ended', () => clip.ended);
            facts.end = clip.currentTime;
            return facts;
        });
        assert.equal(seen.width, 160);
        assert.equal(seen.height, 120);
        assert.ok(Math.abs(seen.duration - 1.9) < 0.15, `duration ${seen.duration}`);
        assert.ok(
            Math.abs(seen.afterSeek.time - 1.6) < 0.05,
            `time after seeking ${seen.afterSeek.time}`);
        assert.ok(seen.afterSeek.readyState >= 2);
        const white = ([r, g, b]) => Math.min(r, g, b) > 200;
        assert.ok(
            !white(seen.beforeSeek), `the square is elsewhere at the start: ${seen.beforeSeek}`);
        assert.ok(white(seen.square), `the square at 1.6 s: ${seen.square}`);
        assert.ok(!white(seen.bar), `the bar above it: ${seen.bar}`);
        assert.ok(seen.end >= 1.8, `played to ${seen.end}`);

        const partial = ranged.filter((r) => r.status === 206);
        assert.ok(partial.length > 0, `Range requests answered 206: ${JSON.stringify(ranged)}`);
        for (const {asked, contentRange} of partial) {
            const [, first] = /^bytes=(\d+)-/.exec(asked);
            const [, from, to, size] = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(contentRange);
            assert.equal(from, first, contentRange);
            assert.equal(Number(size), video.length);
            assert.ok(Number(to) < video.length);
        }
        const logged = () => server.accessLines().filter((line) => line.target === '/clip.webm');
        await poll(() => logged().some((line) => line.status === 206), 5000, 'a 206 in the log');
        assert.ok(logged().every((line) => [200, 206, 304].includes(line.status)),
                  JSON.stringify(logged()));
    });
});
