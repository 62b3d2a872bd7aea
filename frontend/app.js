// The listings view: shows what list_listings answers and reloads when the
// listings change.
(function () {
  'use strict';

  const list = document.getElementById('listings');
  const status = document.getElementById('status');

  function render(listings) {
    const items = listings.map((listing) => {
      const item = document.createElement('li');
      const title = document.createElement('span');
      title.textContent = listing.title || 'Untitled listing';
      item.appendChild(title);
      if (listing.status) {
        const state = document.createElement('span');
        state.className = 'status';
        state.textContent = listing.status;
        item.appendChild(state);
      }
      return item;
    });
    list.replaceChildren(...items);
    status.textContent = listings.length === 1 ? '1 listing' : listings.length + ' listings';
  }

  async function load() {
    status.textContent = 'Loading listings…';
    try {
      const listings = await kerbonix.invoke('list_listings', {});
      render(Array.isArray(listings) ? listings : []);
    } catch (error) {
      const message = typeof error === 'string' ? error : String(error);
      list.replaceChildren();
      status.textContent =
        message === 'Command list_listings not found' ? 'Listings are not available in this build.' : message;
    }
  }

  kerbonix.listen('listings:changed', load);
  load();
})();
