// Both page sets in a real browser at a phone's size (390 x 844) and a
// desktop's (1280 x 800): nothing scrolls sideways on the phone, the message
// form stays usable there, and the modern listing's breadcrumb, sort links,
// filter box and dark look work under its security policy; previews open in
// the browser and folders download as zips. With
// TARNBROOK_SCREENSHOT_DIR set, each look is saved there as a PNG.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, TarnbrookServer} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PHONE = {width: 390, height: 844};
const DESKTOP = {width: 1280, height: 800};

const files = {
    'Documents/Reports 2025/summary.txt': Buffer.from('Quarterly summary\n'),
    'Documents/notes.md': Buffer.from('# Notes\n'),
    'Holiday pictures with a rather long folder name/beach.jpg': Buffer.alloc(2048, 1),
    'A very long file name that has to wrap on a narrow phone screen somehow.mp4':
        Buffer.alloc(5000, 2),
    'budget.xlsx': Buffer.alloc(1536, 3),
    'song.flac': Buffer.alloc(300000, 4),
    'tiny.txt': Buffer.from('x'),
    'Zeta.iso': Buffer.alloc(9000, 5),
};

async function screenshot(page, name) {
    const folder = process.env.TARNBROOK_SCREENSHOT_DIR;
    if (folder) await page.screenshot({path: path.join(folder, name), fullPage: true});
}

async function scrollsSideways(page) {
    return page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
}

// A server with the page set of `style` and the message plug-in, a browser,
// and the policy reports and requests each page makes.
function withStyle(style) {
    const setup = {violations: [], requests: []};
    before(async () => {
        setup.server = await new TarnbrookServer({
            shareFiles: files,
            messagePlugin: true,
            extraArgs: ['--style', style],
        }).start();
        setup.browser = await launchBrowser();
        setup.page = await setup.browser.context.newPage();
        setup.page.on('console', (message) => {
            if (message.text().includes('Content Security Policy')) {
                setup.violations.push(`${setup.page.url()}: ${message.text()}`);
            }
        });
        setup.page.on('request', (request) => setup.requests.push(request.url()));
    });
    after(async () => {
        await setup.browser?.close();
        await setup.server?.stop();
    });
    return setup;
}

// The names of the listing's rows, as shown, in page order; visible ones only
// when asked.
function rowNames(page, {visibleOnly = false} = {}) {
    return page.locator('tr.entry').evaluateAll(
        (rows, visibleOnly) => rows.filter((row) => !visibleOnly || row.offsetParent !== null)
                                   .map((row) => row.querySelector('a.n').textContent),
        visibleOnly);
}

describe('modern pages', () => {
    const setup = withStyle('modern');

    test('the listing fits a phone and a desktop with two requests', async () => {
        const {page, server} = setup;
        for (const [size, name] of [[PHONE, 'phone'], [DESKTOP, 'desktop']]) {
            await page.setViewportSize(size);
            setup.requests.length = 0;
            const response = await page.goto(server.url('/'));
            assert.equal(response.status(), 200);
            assert.equal(await scrollsSideways(page), false, `no sideways scroll at ${name} size`);
            // The page and its style sheet; icons are inside the sheet.
            assert.ok(setup.requests.length <= 2, `${setup.requests}`);
            const icon = await page.locator('tr.entry a.n').first().evaluate(
                (link) => getComputedStyle(link).backgroundImage);
            assert.match(icon, /^url\("data:image\/gif;base64,/);
            await screenshot(page, `modern-listing-${name}.png`);
        }
        assert.deepEqual(setup.violations, []);
    });

    test('a listing, its style sheet and the next listing share one connection', async () => {
        const {page, server} = setup;
        // Chromium's own record of the connection each answer came over.
        const devtools = await page.context().newCDPSession(page);
        const connections = new Map();
        devtools.on('Network.responseReceived', ({response}) => {
            // Icons inside the sheet are data: addresses, fetched from no server.
            if (response.url.startsWith('http') && !response.fromDiskCache) {
                connections.set(new URL(response.url).pathname, response.connectionId);
            }
        });
        await devtools.send('Network.enable');
        await devtools.send('Network.setCacheDisabled', {cacheDisabled: true});
        try {
            await page.goto(server.url('/'));
            await page.goto(server.url('/Documents/'));
        } finally {
            await devtools.send('Network.setCacheDisabled', {cacheDisabled: false});
            await devtools.detach();
        }
        const sheets = [...connections.keys()].filter((target) => target.endsWith('.css'));
        assert.ok(sheets.length >= 1, `a style sheet among ${[...connections.keys()]}`);
        assert.ok(connections.has('/') && connections.has('/Documents/'));
        assert.equal(new Set(connections.values()).size, 1, JSON.stringify([...connections]));
    });

    test('the dark look follows the system and the light one is white', async () => {
        const {page, server} = setup;
        await page.setViewportSize(PHONE);
        const background = () =>
            page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        await page.emulateMedia({colorScheme: 'light'});
        await page.goto(server.url('/'));
        assert.equal(await background(), 'rgb(255, 255, 255)');
        await page.emulateMedia({colorScheme: 'dark'});
        assert.equal(await background(), 'rgb(21, 24, 28)');
        await screenshot(page, 'modern-listing-dark.png');
        await page.emulateMedia({colorScheme: 'light'});
    });

    test('the breadcrumb and the parent link lead up the path', async () => {
        const {page, server} = setup;
        await page.setViewportSize(PHONE);
        await page.goto(server.url('/Documents/Reports%202025/'));
        assert.equal(await page.title(), '/Documents/Reports 2025/');
        assert.equal(await page.locator('nav.crumbs [aria-current]').textContent(), 'Reports 2025');
        await page.locator('nav.crumbs a', {hasText: 'Documents'}).click();
        assert.equal(new URL(page.url()).pathname, '/Documents/');
        await page.locator('a[title="Parent folder"]').click();
        assert.equal(new URL(page.url()).pathname, '/');
        assert.equal(await page.locator('a[title="Parent folder"]').count(), 0);
    });

    test('the sort links order by size both ways, folders first', async () => {
        const {page, server} = setup;
        await page.setViewportSize(DESKTOP);
        await page.goto(server.url('/'));
        const folders = ['Documents', 'Holiday pictures with a rather long folder name', 'Plugins'];
        await page.locator('th.size a').click();
        assert.equal(new URL(page.url()).search, '?sort=size&order=asc');
        assert.deepEqual((await rowNames(page)).slice(3), [
            'tiny.txt', 'budget.xlsx',
            'A very long file name that has to wrap on a narrow phone screen somehow.mp4',
            'Zeta.iso', 'song.flac',
        ]);
        await page.locator('th.size a').click();
        assert.equal(new URL(page.url()).search, '?sort=size&order=desc');
        const names = await rowNames(page);
        assert.deepEqual(names.slice(0, 3), [...folders].reverse());
        assert.equal(names[3], 'song.flac');
        assert.equal(await page.locator('th.sorted').getAttribute('aria-sort'), 'descending');
    });

    test('the filter box hides the rows that do not match', async () => {
        const {page, server} = setup;
        await page.setViewportSize(PHONE);
        await page.goto(server.url('/'));
        const filter = page.locator('#filter');
        assert.equal(await filter.isVisible(), true, 'the script shows the box');
        await filter.fill('TXT');
        assert.deepEqual(await rowNames(page, {visibleOnly: true}), ['tiny.txt']);
        await filter.fill('');
        assert.equal((await rowNames(page, {visibleOnly: true})).length, 8);
        assert.deepEqual(setup.violations, []);
    });

    test('the message form is usable at a phone\'s width', async () => {
        const {page, server} = setup;
        await page.setViewportSize(PHONE);
        await page.goto(server.url('/Plugins/Message/'));
        assert.equal(await scrollsSideways(page), false);
        for (const field of ['input[name="name"]', 'textarea[name="msg"]']) {
            const box = await page.locator(field).boundingBox();
            assert.ok(box.x >= 0 && box.x + box.width <= PHONE.width, `${field} on screen`);
        }
        await screenshot(page, 'modern-message-phone.png');
        await page.fill('input[name="name"]', 'Pat');
        await page.fill('textarea[name="msg"]', 'Hello from a phone');
        await page.click('input[name="Submit"]');
        await page.waitForURL(/\?/);
        // The plug-in's answer, in the same frame.
        assert.match(await page.textContent('main.message'), /Go back/);
    });
});

describe('classic pages', () => {
    const setup = withStyle('classic');

    test('the listing fits a phone without sideways scrolling', async () => {
        const {page, server} = setup;
        for (const [size, name] of [[PHONE, 'phone'], [DESKTOP, 'desktop']]) {
            await page.setViewportSize(size);
            await page.goto(server.url('/'));
            assert.equal(await scrollsSideways(page), false, `no sideways scroll at ${name} size`);
            await screenshot(page, `classic-listing-${name}.png`);
        }
    });

    test('the message form fits a phone and keeps its desktop width', async () => {
        const {page, server} = setup;
        await page.setViewportSize(DESKTOP);
        await page.goto(server.url('/Plugins/Message/'));
        // On a desktop the phone's rule changes nothing: without it every
        // part of the form keeps its place and size.
        const boxes = await page.evaluate(() => {
            const measure = () => [...document.querySelectorAll('form *')].map((element) => {
                const {x, y, width, height} = element.getBoundingClientRect();
                return [x, y, width, height].join(',');
            });
            const withRule = measure();
            document.querySelector('style').remove();
            return {withRule, without: measure()};
        });
        assert.deepEqual(boxes.withRule, boxes.without);

        await page.setViewportSize(PHONE);
        await page.goto(server.url('/Plugins/Message/'));
        assert.equal(await scrollsSideways(page), false);
        for (const field of ['input[name="name"]', 'textarea[name="msg"]', 'input[name="Submit"]']) {
            const box = await page.locator(field).boundingBox();
            assert.ok(box.x >= 0 && box.x + box.width <= PHONE.width, `${field} on screen`);
        }
        await screenshot(page, 'classic-message-phone.png');
    });
});

// Previews open in the browser, each with a link beside it that saves the
// file instead, and a folder comes down as one archive of its files.
describe('modern previews and folder downloads', () => {
    const video = fs.readFileSync(path.join(here, 'fixtures/pattern.webm'));
    const pdf = Buffer.from(
        '%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n' +
        '2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n' +
        '3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n' +
        'trailer<</Root 1 0 R>>\n%%EOF\n');
    const shared = {
        'Trip/clip.webm': video,
        'Trip/guide.pdf': pdf,
        'Trip/Notes/day one.txt': Buffer.from('Sunny\n'),
        'Trip/Notes/Ünïcode.txt': Buffer.from('names stay whole\n'),
    };
    let server;
    let browser;
    before(async () => {
        server = await new TarnbrookServer({shareFiles: shared, extraArgs: ['--style', 'modern']})
                     .start();
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await server?.stop();
    });

    test('a video plays in the page and its download link saves it', async () => {
        const page = await browser.context.newPage();
        await page.setViewportSize(PHONE);
        const response = await page.goto(server.url('/Trip/clip.webm'));
        assert.match(response.headers()['content-disposition'], /^inline;/);
        await page.waitForFunction(() => {
            const media = document.querySelector('video');
            return media && media.readyState >= 1 && media.duration > 0;
        }, null, {timeout: 10000});

        await page.goto(server.url('/Trip/'));
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.locator('a[href$="clip.webm?download"]').click(),
        ]);
        assert.equal(download.suggestedFilename(), 'clip.webm');
        assert.ok(fs.readFileSync(await download.path()).equals(video));
        await page.close();
    });

    test('a PDF is offered to the browser inline, with a link that saves it', async () => {
        const page = await browser.context.newPage();
        // The answer a browser gets when the PDF link is followed: the
        // browser's own viewer shows it (a headless one may save it instead).
        const answer = await page.request.get(server.url('/Trip/guide.pdf'));
        assert.equal(answer.headers()['content-type'], 'application/pdf');
        assert.match(answer.headers()['content-disposition'], /^inline;/);
        await page.goto(server.url('/Trip/'));
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.locator('a[href$="guide.pdf?download"]').click(),
        ]);
        assert.equal(download.suggestedFilename(), 'guide.pdf');
        assert.ok(fs.readFileSync(await download.path()).equals(pdf));
        await page.close();
    });

    test('a folder downloads as one zip of everything in it', async () => {
        const page = await browser.context.newPage();
        await page.setViewportSize(DESKTOP);
        await page.goto(server.url('/Trip/'));
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.locator('a[href="?zip"]').click(),
        ]);
        assert.equal(download.suggestedFilename(), 'Trip.zip');
        const archive = await download.path();
        // Python's zipfile reads the archive back: names and bytes as shared.
        const listing = execFileSync('python3', ['-c', `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps({i.filename: z.read(i).hex() for i in z.infolist() if not i.is_dir()}))
`, archive]);
        const entries = JSON.parse(listing.toString());
        const expected = Object.fromEntries(Object.entries(shared).map(
            ([name, bytes]) => [name.slice('Trip/'.length), bytes.toString('hex')]));
        assert.deepEqual(entries, expected);
        await page.close();
    });
});
