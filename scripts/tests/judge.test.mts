import assert from 'node:assert/strict';
import { test } from 'node:test';
import { judgePage, sameSiteLinks, verdictOf } from '../checks/judge.mts';
import { websiteUrl } from '../checks/fetch-page.mts';

const modern = `<html><head><meta name="viewport" content="width=device-width"><meta name="description" content="x">
<title>Shop</title></head><body>${'<p>Useful words about the shop and what it offers. </p>'.repeat(12)}
<a href="tel:+441130000000">Call</a><footer>© 2019–${new Date().getUTCFullYear()}</footer></body></html>`;

test('a current page is good and a dated one is poor, with the reasons', () => {
  const good = judgePage(modern, 'https://shop.example/', 300);
  assert.deepEqual([good.score, good.issues, good.phoneFound], [10, [], true]);
  assert.equal(verdictOf(good.score), 'good');
  const dated = judgePage('<body><font>Hi</font><p>Copyright 2008</p></body>', 'http://shop.example/', 5000);
  assert.equal(verdictOf(dated.score), 'poor');
  for (const issue of ['not served over HTTPS', 'not mobile friendly (no viewport)', 'dated markup', 'copyright 2008', 'slow to load']) {
    assert.ok(dated.issues.includes(issue), issue);
  }
});

test('only same-site page links are followed', () => {
  const html = `<a href="/about">a</a><a href="contact#form">c</a><a href="https://other.example/">o</a>
<a href="mailto:x@y">m</a><a href="/menu.pdf">p</a><a href="https://shop.example/">home</a><a href="/about">again</a>`;
  assert.deepEqual(sameSiteLinks(html, 'https://shop.example/'), ['https://shop.example/about', 'https://shop.example/contact']);
});

test('listing addresses are read as web addresses, anything else is refused', () => {
  assert.equal(websiteUrl('shop.example')?.toString(), 'https://shop.example/');
  assert.equal(websiteUrl(' http://shop.example/a ')?.toString(), 'http://shop.example/a');
  for (const bad of ['file:///etc/passwd', 'javascript:alert(1)', 'ftp://shop.example']) assert.equal(websiteUrl(bad), null, bad);
});
