// The player's markup and what it shows: the picture area with its start button and its busy
// note, the bar of buttons (play, seek bar, time, sound, full screen, Auto and one button per
// profile), and the message below. Everything the viewer and a screen reader meet is made here,
// and its labels follow the player's state in show().

import { formatSize, formatTime, spokenTime } from './messages.js';

// title: the name screen readers say and the tooltip; it starts with the visible label, so a
// viewer who speaks what they see reaches the button. describe: a tooltip and description only,
// for a button whose visible text is its name.
function button(className, label, title, { describe = false } = {}) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = className;
    b.textContent = label;
    if (title) {
        b.title = title;
        if (!describe) b.setAttribute('aria-label', title);
    }
    return b;
}

function setLabel(element, text) {
    if (element.title !== text) element.title = text;
    if (element.getAttribute('aria-label') !== text) element.setAttribute('aria-label', text);
}

// Only a change is written: WebKit drops a click whose button had its text replaced between
// press and release, and a tap on a phone lasts longer than the refresh's period.
function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
}

export class PlayerControls {
    // Builds the markup inside element; the message is the page's #ardentcast-message, made
    // after the element when the page has none.
    constructor(element) {
        this.element = element;
        element.classList.add('ardentcast-player');
        if (!element.hasAttribute('tabindex')) element.tabIndex = 0;
        element.setAttribute('role', 'region');
        element.setAttribute('aria-label', 'Video player');
        this.screen = document.createElement('div');
        this.screen.className = 'ardentcast-screen';
        this.startButton = button('ardentcast-start', '\u25B6', 'Play');
        this.startButton.hidden = true;
        this.busy = document.createElement('div');
        this.busy.className = 'ardentcast-buffering';
        this.busy.setAttribute('role', 'status');
        this.busy.setAttribute('aria-live', 'polite');
        this.busyText = document.createElement('span');
        this.busyText.className = 'ardentcast-buffering-text';
        this.busy.append(this.busyText);
        this.busy.hidden = true;
        this.screen.append(this.busy, this.startButton);

        this.bar = document.createElement('div');
        this.bar.className = 'ardentcast-bar';
        this.playButton = button('ardentcast-play', '\u25B6', 'Play');
        this.seekBar = document.createElement('input');
        this.seekBar.type = 'range';
        this.seekBar.className = 'ardentcast-seek';
        this.seekBar.min = '0';
        this.seekBar.max = '0';
        this.seekBar.step = 'any';
        this.seekBar.value = '0';
        this.seekBar.title = 'Position';
        this.seekBar.setAttribute('aria-label', 'Position');
        this.timeLabel = document.createElement('span');
        this.timeLabel.className = 'ardentcast-time';
        this.timeLabel.textContent = '0:00 / 0:00';
        this.timeLabel.setAttribute('aria-hidden', 'true');
        this.muteButton = button('ardentcast-mute', 'Unmute', 'Unmute');
        this.fullscreenButton = button('ardentcast-fullscreen', 'Full', 'Full screen');
        this.profileBox = document.createElement('div');
        this.profileBox.className = 'ardentcast-profiles';
        this.profileBox.setAttribute('role', 'group');
        this.profileBox.setAttribute('aria-label', 'Quality');
        this.autoButton = button('ardentcast-auto', 'Auto', 'Auto: quality chosen for the connection');
        this.autoButton.dataset.profile = '';
        this.profileBox.append(this.autoButton);
        const row = document.createElement('div');
        row.className = 'ardentcast-row';
        row.append(this.playButton, this.seekBar, this.timeLabel, this.muteButton, this.fullscreenButton);
        this.bar.append(row, this.profileBox);
        this.bar.hidden = !element.hasAttribute('controls');
        element.append(this.screen, this.bar);

        this.notes = new Map();
        this.message = document.getElementById('ardentcast-message');
        if (!this.message) {
            this.message = document.createElement('p');
            this.message.id = 'ardentcast-message';
            element.after(this.message);
        }
    }

    // One button per profile, from the lowest rate up; onpick(profile) when one is clicked.
    addProfiles(profiles, onpick) {
        for (const p of profiles) {
            const b = button('ardentcast-profile', `${p.name} ${p.width}\u00D7${p.height} \u00B7 ${formatSize(p.length)}`,
                `Quality: ${p.name}, ${p.width} by ${p.height}`, { describe: true });
            b.dataset.profile = p.name;
            b.addEventListener('click', () => onpick(p));
            this.profileBox.append(b);
        }
    }

    // Shows view: {paused, offersPlay (a press of play plays), failed, hasPicture, state, wait
    // (why the picture waits, or null), searchable, soundBlocked, muted, fullscreen,
    // fullscreenAllowed, duration, currentTime, pinned (a name or null), playing (the playing
    // profile's name)}.
    show(view) {
        setText(this.playButton, view.offersPlay ? '\u25B6' : '\u275A\u275A');
        setLabel(this.playButton, view.offersPlay ? 'Play' : 'Pause');
        this.hideKeepingFocus(this.startButton, !(view.paused && view.hasPicture) || view.failed);
        this.busy.hidden = !view.wait;
        if (this.busyText.textContent !== (view.wait ?? '')) this.busyText.textContent = view.wait ?? '';
        this.element.classList.toggle('ardentcast-busy', Boolean(view.wait));
        this.seekBar.disabled = !view.searchable;
        setLabel(this.seekBar, view.searchable ? 'Position' : 'Position (this video cannot be searched)');
        this.hideKeepingFocus(this.fullscreenButton, !view.fullscreenAllowed);

        if (view.soundBlocked === 'no-output') {
            setText(this.muteButton, 'No sound');
            setLabel(this.muteButton, 'No sound: this browser could not start its sound output');
        } else if (view.soundBlocked === 'autoplay') {
            setText(this.muteButton, 'Unmute');
            setLabel(this.muteButton, 'Unmute: the browser keeps the sound off until you click');
        } else {
            setText(this.muteButton, view.muted ? 'Unmute' : 'Mute');
            setLabel(this.muteButton, view.muted ? 'Unmute' : 'Mute');
        }
        setLabel(this.fullscreenButton, view.fullscreen ? 'Exit full screen' : 'Full screen');

        if (Number.isFinite(view.duration)) this.seekBar.max = String(view.duration);
        if (!this.seekBar.dataset.dragging) {
            this.seekBar.value = String(view.currentTime);
            this.showTime(view.currentTime, view.duration);
        }
        for (const b of this.profileBox.children) {
            const pressed = b === this.autoButton ? !view.pinned : view.pinned === b.dataset.profile;
            b.setAttribute('aria-pressed', String(pressed));
            b.classList.toggle('ardentcast-playing', b.dataset.profile === view.playing);
        }
    }

    // A control that hides while it has the focus hands it to the play button, or to the player
    // itself when the bar is hidden, so keyboard users stay where they were.
    hideKeepingFocus(control, hide) {
        if (hide && !control.hidden && control.contains(document.activeElement)) {
            (this.bar.hidden ? this.element : this.playButton).focus();
        }
        control.hidden = hide;
    }

    showTime(seconds, duration) {
        setText(this.timeLabel, `${formatTime(seconds)} / ${formatTime(duration)}`);
        this.seekBar.setAttribute('aria-valuetext', `${spokenTime(seconds)} of ${spokenTime(duration)}`);
    }

    // Why the video cannot play.
    showMessage(text) {
        this.message.textContent = text;
        this.message.hidden = false;
        this.message.setAttribute('role', 'alert');
        this.message.setAttribute('data-reason', 'failed');
        this.element.classList.add('ardentcast-failed');
    }

    // Something the viewer should know while the video plays on (a part of the file damaged);
    // reason names it, for withdrawMessage. Notes for several reasons are shown together.
    showNote(text, reason = 'note') {
        if (this.message.getAttribute('data-reason') === 'failed') return;
        this.notes.set(reason, text);
        this.showNotes();
    }

    // Takes away the message, or the note, given for reason.
    withdrawMessage(reason) {
        this.notes.delete(reason);
        if (this.message.getAttribute('data-reason') === reason) this.message.removeAttribute('data-reason');
        if (!this.message.getAttribute('data-reason')) this.showNotes();
    }

    showNotes() {
        const text = [...this.notes.values()].join(' ');
        this.message.textContent = text;
        this.message.hidden = text === '';
        if (text) this.message.setAttribute('role', 'status');
        else this.message.removeAttribute('role');
    }
}
