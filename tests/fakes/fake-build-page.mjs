// The demo website the stand-in builder writes for a prospect: one page in the trade's
// colours with its services, its town and its contact details.
const PALETTES = {
  hair: { dark: [28, 33, 48], accent: [196, 120, 88], light: [248, 244, 239] },
  food: { dark: [58, 38, 28], accent: [214, 150, 60], light: [252, 247, 238] },
  trade: { dark: [22, 44, 66], accent: [46, 125, 184], light: [242, 246, 250] },
  care: { dark: [24, 58, 52], accent: [72, 160, 136], light: [241, 249, 246] },
  shop: { dark: [52, 30, 60], accent: [168, 92, 160], light: [249, 243, 249] },
};

const SERVICES = {
  hair: [['Cuts and styling', 'Classic and modern cuts, finished the way you like them.'], ['Beard and shave', 'Trims, shaping and hot towel shaves.'], ['Colour', 'Natural tones to bold changes, with a patch test first.']],
  food: [['Fresh every morning', 'Baked and brewed on site from local ingredients.'], ['Eat in or take away', 'A warm table or something to go, all day.'], ['Catering', 'Platters and cakes for offices and parties.']],
  trade: [['Emergency call-outs', 'Same-day help when something goes wrong.'], ['Installations', 'New fittings done tidily, tested and certified.'], ['Servicing and repairs', 'Regular checks that keep small faults small.']],
  care: [['Check-ups', 'Unhurried appointments with clear advice.'], ['Treatments', 'Modern equipment and gentle hands.'], ['Family plans', 'Simple monthly plans for the whole household.']],
  shop: [['Hand-picked range', 'Things chosen with care, many made locally.'], ['Gifts and orders', 'Wrapped, delivered or ready to collect.'], ['Friendly advice', 'Tell us what you need; we will find it.']],
};

function group(industry = '') {
  const text = industry.toLowerCase();
  if (/hair|barber|beauty|salon|nail/.test(text)) return 'hair';
  if (/cafe|restaurant|bakery|food|pub|bar|takeaway/.test(text)) return 'food';
  if (/plumb|electric|builder|roof|mechanic|garage|carpent|paint|locksmith|trade/.test(text)) return 'trade';
  if (/dent|doctor|clinic|vet|physio|pharm|care|health/.test(text)) return 'care';
  return 'shop';
}

export const paletteFor = (industry) => PALETTES[group(industry)];
export const servicesFor = (industry) => SERVICES[group(industry)].map(([title, text]) => ({ title, text }));

const escape = (text) => String(text ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
const rgb = ([r, g, b]) => `rgb(${r} ${g} ${b})`;

export function demoPage(prospect) {
  const { dark, accent, light } = paletteFor(prospect.industry);
  const name = escape(prospect.name);
  const town = escape(prospect.city ?? 'your town');
  const trade = escape(prospect.industry || 'local business');
  const phone = prospect.phone ? `<a href="tel:${escape(prospect.phone.replace(/\s+/g, ''))}">${escape(prospect.phone)}</a>` : 'Call in or send us a message';
  const email = prospect.email ? `<a href="mailto:${escape(prospect.email)}">${escape(prospect.email)}</a>` : '';
  const address = escape(prospect.address ?? `${prospect.city ?? ''}`);
  const services = servicesFor(prospect.industry)
    .map((service) => `<article class="card"><h3>${escape(service.title)}</h3><p>${escape(service.text)}</p></article>`).join('\n        ');
  const year = new Date().getUTCFullYear();
  const html = `<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>${name} | ${trade} in ${town}</title>
  <meta name="description" content="${name}: a ${trade} in ${town}. Opening hours, services and contact details.">
  <link rel="stylesheet" href="styles.css">
</head>
<body>
  <header class="bar">
    <a class="brand" href="#top">${name}</a>
    <nav><a href="#services">Services</a><a href="#about">About</a><a href="#visit">Visit</a><a class="cta" href="#contact">Get in touch</a></nav>
  </header>
  <main id="top">
    <section class="hero">
      <p class="kicker">${trade} · ${town}</p>
      <h1>${name}</h1>
      <p class="lead">Looked after by people who know ${town}, with honest prices and time for every customer.</p>
      <a class="button" href="#contact">Book or ask a question</a>
    </section>
    <section id="services" class="services">
      <h2>What we do</h2>
      <div class="cards">
        ${services}
      </div>
    </section>
    <section id="about" class="about">
      <h2>About ${name}</h2>
      <p>${name} has served ${town} for years. We keep things simple: good work, fair prices and a friendly welcome whether it is your first visit or your fiftieth.</p>
    </section>
    <section id="visit" class="visit">
      <h2>Visit us</h2>
      <p>${address}</p>
      <p>Monday to Saturday, 9:00 to 17:30</p>
    </section>
    <section id="contact" class="contact">
      <h2>Contact</h2>
      <p>${phone}</p>
      ${email ? `<p>${email}</p>` : ''}
    </section>
  </main>
  <footer>© ${year} ${name}, ${town}</footer>
</body>
</html>
`;
  const css = `:root { --dark: ${rgb(dark)}; --accent: ${rgb(accent)}; --light: ${rgb(light)}; }
* { box-sizing: border-box; }
body { margin: 0; font-family: "Inter", "Helvetica Neue", Arial, sans-serif; color: var(--dark); background: var(--light); line-height: 1.6; }
a { color: inherit; }
.bar { position: sticky; top: 0; display: flex; gap: 16px; justify-content: space-between; align-items: center; padding: 16px 40px; background: var(--dark); color: #fff; }
.brand { font-weight: 700; font-size: 1.25rem; text-decoration: none; }
nav { display: flex; flex-wrap: wrap; justify-content: flex-end; gap: 8px 24px; }
nav a { white-space: nowrap; text-decoration: none; opacity: .85; }
nav .cta { padding: 8px 16px; border-radius: 999px; background: var(--accent); opacity: 1; }
.hero { padding: 96px 40px; background: linear-gradient(135deg, var(--accent), var(--dark)); color: #fff; }
.hero h1 { font-size: clamp(2.5rem, 6vw, 4.5rem); margin: 8px 0; }
.kicker { text-transform: uppercase; letter-spacing: .12em; font-size: .85rem; }
.lead { max-width: 36rem; font-size: 1.2rem; }
.button { display: inline-block; margin-top: 16px; padding: 14px 28px; border-radius: 8px; background: #fff; color: var(--dark); font-weight: 600; text-decoration: none; }
section { padding: 64px 40px; }
.cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(240px, 1fr)); gap: 24px; }
.card { padding: 24px; border-radius: 12px; background: #fff; box-shadow: 0 8px 24px rgb(0 0 0 / 8%); }
.card h3 { color: var(--accent); margin-top: 0; }
.contact { background: var(--dark); color: #fff; }
footer { padding: 24px 40px; font-size: .9rem; background: var(--dark); color: #fff; opacity: .9; }
`;
  return { html, css };
}
