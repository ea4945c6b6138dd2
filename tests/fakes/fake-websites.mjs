// Stand-in for businesses' own websites: /good/ (current, with /good/about and /good/contact),
// /poor/ (dated), /broken/ (HTTP 500), /redirect/ (301 to /good/), /slow/ (answers after
// slowMs, 3000 by default), /empty/ (an empty page).
import { runIfMain, startServer } from './serve.mjs';

const GOOD_TEXT = 'Good Cuts is a friendly barber shop in the heart of Testville. We offer classic cuts, skin fades, ' +
  'beard trims and hot towel shaves, with walk-ins welcome six days a week. Our team has over twenty years of ' +
  'experience and we use only the best products. Book online or give us a call to reserve your chair today. ';

function goodPage(title, links) {
  const year = new Date().getUTCFullYear();
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><meta name="description" content="Barber in Testville">
<title>${title}</title></head><body><nav>${links.map((link) => `<a href="${link}">${link}</a>`).join(' ')}</nav>
<main><h1>${title}</h1><p>${GOOD_TEXT.repeat(2)}</p><p>Call <a href="tel:+441134960000">0113 496 0000</a></p></main>
<footer>© ${year} Good Cuts</footer></body></html>`;
}

const POOR_PAGE = `<html><head><title>Old Style Barbers</title></head><body bgcolor="#ffffff">
<center><font face="Comic Sans MS" size="5">Welcome to Old Style Barbers!!!</font></center>
<table width="600" cellpadding="4"><tr><td>We cut hair.</td></tr></table>
<p>Copyright 2009 Old Style Barbers</p></body></html>`;

export async function start(options = {}) {
  const slowMs = Number(options.slowMs ?? 3000);
  const hits = [];
  const fake = await startServer(async (request, response) => {
    const path = new URL(request.url, 'http://fake').pathname;
    hits.push(path);
    const html = (status, body) => {
      response.writeHead(status, { 'content-type': 'text/html; charset=utf-8' });
      response.end(body);
    };
    switch (path) {
      case '/good/': return html(200, goodPage('Good Cuts Barbers', ['/good/about', '/good/contact', 'https://elsewhere.example/']));
      case '/good/about': return html(200, goodPage('About Good Cuts', ['/good/']));
      case '/good/contact': return html(200, goodPage('Contact Good Cuts', ['/good/']));
      case '/poor/': return html(200, POOR_PAGE);
      case '/broken/': return html(500, '<h1>Internal Server Error</h1>');
      case '/redirect/':
        response.writeHead(301, { location: '/good/' });
        return response.end();
      case '/slow/':
        // A client that gave up ends the wait, so a long one keeps nothing running.
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, slowMs);
          response.on('close', () => { clearTimeout(timer); resolve(); });
        });
        if (response.destroyed) return;
        return html(200, goodPage('Slow but fine', []));
      case '/empty/': return html(200, '');
      default: return html(404, '<h1>Not found</h1>');
    }
  }, options.port);
  return { ...fake, hits };
}

await runIfMain(import.meta.url, start);
