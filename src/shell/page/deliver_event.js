// The body of the function through which the core hands one event message to
// the page; `message` is the {event, id, payload} message as JSON text.
return window.__zandrel_deliver__ ? window.__zandrel_deliver__(JSON.parse(message)) : false;
