// Stand-in for businesses' own websites: /good/ (current, with /good/about and /good/contact),
// /poor/ (dated), /broken/ (HTTP 500), /redirect/ (301 to /good/), /slow/ (answers after
// slowMs, 3000 by default), /empty/ (an empty page); and /biz/SLUG/ for each business of the
// offline mode's towns (towns.mjs), as its `site` says.
import { runIfMain, startServer } from './serve.mjs';
import { businessBySlug } from './towns.mjs';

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

const TRADE_WORDS = {
  hairdresser: 'cuts, colour and styling', cafe: 'coffee, breakfasts and homemade cakes', bakery: 'bread, pastries and celebration cakes',
  plumber: 'boilers, bathrooms and emergency repairs', electrician: 'rewiring, lighting and safety certificates',
  dentist: 'check-ups, hygiene and cosmetic dentistry', florist: 'bouquets, weddings and sympathy flowers', car_repair: 'servicing, MOTs and repairs',
};

function businessPage(business, page) {
  const words = TRADE_WORDS[business.value] ?? 'friendly local service';
  const year = new Date().getUTCFullYear();
  const base = `/biz/${business.slug}`;
  const text = `${business.name} offers ${words} in ${business.town}. Our experienced team takes pride in doing the job properly, ` +
    'explaining every option clearly and keeping prices fair. Customers return to us year after year, and many come on a friend\'s ' +
    'recommendation. Call us, send a message or simply drop in: we would be glad to help. ';
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><meta name="description" content="${business.name}, ${business.town}">
<title>${business.name} | ${page}</title></head><body><nav><a href="${base}/">Home</a> <a href="${base}/about">About</a> <a href="${base}/contact">Contact</a></nav>
<main><h1>${business.name}</h1><h2>${page}</h2><p>${text.repeat(2)}</p><p>Call <a href="tel:${business.phone.replace(/\s+/g, '')}">${business.phone}</a>,
${business.number} ${business.street}, ${business.town}</p></main><footer>© ${year} ${business.name}</footer></body></html>`;
}

function datedPage(business) {
  return `<html><head><title>${business.name}</title></head><body bgcolor="#ffffcc">
<center><font face="Comic Sans MS" size="5">Welcome to ${business.name}!!!</font></center>
<marquee>Now open in ${business.town}</marquee><table width="600" cellpadding="4"><tr><td>Phone ${business.phone}</td></tr></table>
<p>Best viewed in Internet Explorer 6. Copyright 2008 ${business.name}</p></body></html>`;
}

// /biz/SLUG/ and its pages; null when no such business has a website there.
function businessSite(path) {
  const match = /^\/biz\/([a-z0-9-]+)\/(about|contact|welcome)?$/.exec(path);
  const business = match && businessBySlug(match[1]);
  if (!business || business.site === 'none' || business.site === 'social') return null;
  const page = match[2];
  if (business.site === 'broken') return { status: 500, body: '<h1>Internal Server Error</h1>' };
  if (business.site === 'redirect' && !page) return { status: 301, location: `/biz/${business.slug}/welcome` };
  if (business.site === 'poor') return page ? null : { status: 200, body: datedPage(business) };
  const titles = { about: 'About us', contact: 'Contact us', welcome: 'Welcome' };
  return { status: 200, body: businessPage(business, titles[page] ?? 'Home') };
}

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
      default: {
        const site = businessSite(path);
        if (!site) return html(404, '<h1>Not found</h1>');
        if (site.location) {
          response.writeHead(site.status, { location: site.location });
          return response.end();
        }
        return html(site.status, site.body);
      }
    }
  }, options.port);
  return { ...fake, hits };
}

await runIfMain(import.meta.url, start);
