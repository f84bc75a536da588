// Uploads in a real browser: the classic listing's form sends several files,
// the modern drop zone sends several with their progress under the page's
// security policy, and a connection broken mid-upload resumes where the
// server says the file stands.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, poll, TarnbrookServer} from './harness.mjs';

const sent = [
    {name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('some notes\n')},
    {name: 'photo one.jpg', mimeType: 'image/jpeg', buffer: crypto.randomBytes(200000)},
    {name: 'data.bin', mimeType: 'application/octet-stream', buffer: crypto.randomBytes(3000)},
];

function landed(server, name) {
    return fs.readFileSync(path.join(server.share, 'Uploads', name));
}

// Starts a server with uploads into Uploads/, a browser and a page that
// records policy violations.
function withUploads(style) {
    const setup = {violations: []};
    before(async () => {
        setup.server = await new TarnbrookServer({
            extraArgs: ['--style', style, '--upload-folder', 'Uploads', '--pace', '0'],
        }).start();
        setup.browser = await launchBrowser();
        setup.page = await setup.browser.context.newPage();
        setup.page.on('console', (message) => {
            if (message.text().includes('Content Security Policy')) {
                setup.violations.push(message.text());
            }
        });
    });
    after(async () => {
        await setup.browser?.close();
        await setup.server?.stop();
    });
    return setup;
}

describe('classic upload form', () => {
    const setup = withUploads('classic');

    test('sends several files and names them on the answer page', async () => {
        const {page, server} = setup;
        await page.goto(server.url('/Uploads/'));
        await page.setInputFiles('input[name="files"]', sent);
        await Promise.all([page.waitForNavigation(), page.click('form.upload input[type="submit"]')]);
        assert.match(await page.textContent('h1'), /Files received/);
        for (const file of sent) {
            assert.ok(await page.isVisible(`text=${file.name}`), file.name);
            assert.deepEqual(landed(server, file.name), file.buffer);
        }
        await page.click('text=Back to the folder');
        assert.equal(new URL(page.url()).pathname, '/Uploads/');
        for (const file of sent) assert.ok(await page.isVisible(`a:has-text("${file.name}")`));
    });
});

describe('modern drop zone', () => {
    const setup = withUploads('modern');

    test('sends several files with their progress under the page policy', async () => {
        const {page, server} = setup;
        await page.goto(server.url('/Uploads/'));
        assert.ok(await page.isVisible('#drop'));
        await page.setInputFiles('#pick', sent);
        await page.waitForFunction(
            (count) => document.querySelectorAll('li.upload[data-state="done"]').length === count,
            sent.length);
        for (const file of sent) assert.deepEqual(landed(server, file.name), file.buffer);
        assert.deepEqual(setup.violations, []);
        // Other folders carry no zone.
        await page.goto(server.url('/'));
        assert.equal(await page.$('#drop'), null);
    });

    test('a connection broken mid-upload resumes from the server\'s offset', async () => {
        const {page, server} = setup;
        const big = {name: 'big.bin', mimeType: 'application/octet-stream',
                     buffer: crypto.randomBytes(4 << 20)};
        const half = big.buffer.length / 2;
        const puts = [];
        let broken = false;
        await page.route('**/Uploads/big.bin', async (route) => {
            const request = route.request();
            if (request.method() === 'PUT') puts.push(request.headers()['content-range'] ?? '');
            if (request.method() !== 'PUT' || broken) return route.continue();
            broken = true;
            // The first half arrives, then the connection breaks.
            const socket = net.connect(server.port, '127.0.0.1');
            socket.write(`PUT /Uploads/big.bin HTTP/1.1\r\nHost: x\r\n` +
                         `Content-Length: ${big.buffer.length}\r\n\r\n`);
            socket.write(big.buffer.subarray(0, half));
            await poll(async () => {
                const answer = await fetch(server.url('/Uploads/big.bin'), {method: 'HEAD'});
                return answer.headers.get('upload-offset') === `${half}`;
            }, 10000, 'the first half arriving');
            socket.destroy();
            await route.abort('connectionreset');
        });
        await page.goto(server.url('/Uploads/'));
        await page.setInputFiles('#pick', [big]);
        await page.waitForSelector('li.upload[data-state="done"]:has-text("big.bin")');
        assert.deepEqual(puts, ['', `bytes ${half}-${big.buffer.length - 1}/${big.buffer.length}`]);
        assert.deepEqual(landed(server, 'big.bin'), big.buffer);
    });
});
