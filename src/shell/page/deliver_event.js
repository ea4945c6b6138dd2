// The body of the function through which the core hands event messages to the
// page; `messages` is the JSON text of a list of {event, id, payload} messages,
// all that were emitted since the last call. A handler that throws costs only its
// own message: the error is reported afterwards and the rest are delivered.
const deliver = window.__zandrel_deliver__;
if (!deliver) return false;
for (const message of JSON.parse(messages)) {
  try {
    deliver(message);
  } catch (error) {
    setTimeout(() => {
      throw error;
    });
  }
}
return true;
