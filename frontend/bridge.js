// The page's way to the backend, the same in the desktop window and in a browser:
//   kerbonix.invoke(name, args) -> Promise of the command's answer (rejected with its message)
//   kerbonix.listen(event, handler) -> Promise of a function that stops listening;
//     handler receives { event, payload }.
//   kerbonix.plugin(name, args) -> the shell's own command "plugin:<name>", for
//     example kerbonix.plugin('dialog|confirm', { message: 'Delete it?' });
//   kerbonix.shell.<plugin>.<command>(args) -> the same, one function each:
//     kerbonix.shell.dialog.message({ message, title, kind }),
//     kerbonix.shell.opener.openUrl({ url }), kerbonix.shell.updater.check().
(function () {
  'use strict';

  const listeners = new Map();

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers)) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return Promise.resolve(() => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(handler);
    });
  }

  const native = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kerbonix;
  let invoke;

  if (native) {
    // Desktop window: calls go out through the script message handler; the
    // program answers and sends events by calling the two functions below.
    const pending = new Map();
    let nextId = 1;
    Object.defineProperty(window, '__kerbonix_reply', {
      value(id, ok, value) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) call.resolve(value);
        else call.reject(value);
      },
    });
    Object.defineProperty(window, '__kerbonix_event', { value: deliver });
    invoke = function (name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        native.postMessage(JSON.stringify({ id, cmd: name, args: args || {} }));
      });
    };
  } else {
    // Browser: the bridge wants the token it printed with the page's address
    // on every request. The tab keeps it, so a reload of an address without it
    // still works (the page cookie opens the page's files only, never a call).
    const fromAddress = new URLSearchParams(window.location.search).get('token');
    let token = fromAddress || '';
    try {
      if (fromAddress) sessionStorage.setItem('kerbonix-token', fromAddress);
      else token = sessionStorage.getItem('kerbonix-token') || '';
    } catch (error) {
      // Storage may be switched off; the address alone still works.
    }
    invoke = async function (name, args) {
      let response;
      try {
        response = await fetch('/invoke/' + encodeURIComponent(name), {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kerbonix-Token': token },
          body: JSON.stringify(args || {}),
          cache: 'no-store',
        });
      } catch (error) {
        throw 'Kerbonix is not reachable: ' + error.message;
      }
      if (response.status === 403) throw 'Kerbonix refused the call: open the address it printed, with its token.';
      const answer = await response.json();
      if (answer.ok) return answer.value;
      throw answer.error;
    };
    const events = new EventSource('/events?token=' + encodeURIComponent(token));
    events.onmessage = (message) => {
      let data;
      try {
        data = JSON.parse(message.data);
      } catch (error) {
        return;
      }
      deliver(data.event, data.payload);
    };
  }

  function plugin(name, args) {
    return invoke('plugin:' + name, args);
  }

  // The shell's commands by plugin; the names the page calls them by are the
  // shell's, in camelCase.
  const shellCommands = {
    dialog: ['message', 'ask', 'confirm', 'open', 'save'],
    opener: ['open_url', 'open_path', 'reveal_item_in_dir'],
    process: ['exit', 'restart'],
    updater: ['check', 'download_and_install'],
  };
  const shell = {};
  for (const [name, commands] of Object.entries(shellCommands)) {
    const group = {};
    for (const command of commands) {
      const key = command.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
      group[key] = (args) => plugin(name + '|' + command, args);
    }
    shell[name] = Object.freeze(group);
  }

  Object.defineProperty(window, 'kerbonix', {
    value: Object.freeze({ invoke, listen, plugin, shell: Object.freeze(shell) }),
  });
})();
